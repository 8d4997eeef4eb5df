// The main window on a fresh data folder "VyrTest" in a temporary documents
// folder, offscreen, in virtual time, without a sound library or sound
// input, its boxes collected instead of shown. Tests derive from it.
#pragma once

#include "NoAudio.h"
#include "mainwin/Frmmanip.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"

#include <QAction>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vyrtest {

// The program folder of the build: language files, test plug-ins, manuals.
inline const std::string kWindowBinDir = std::string(VYR_BIN_DIR) + "/";

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = tmp.file("Docs");
        dataDir = docs + "/VyrTest/";
        std::filesystem::create_directories(dataDir);
        setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DOCUMENTS_DIR"); }

    virtual TfrmAutoManip::Options options()
    {
        TfrmAutoManip::Options o;
        o.clock = &clock;
        o.messageBox = [this](const QString &t) { boxes.push_back(t.toStdString()); };
        o.soundLibrary = &noAudio;
        o.captureStream = &noCapture;
        return o;
    }

    // Keeps the event loop turning until done(), at most 20 s.
    template <typename F> static bool pumpUntil(F done) { return QTest::qWaitFor(done, 20000); }

    // Chooses the menu item of that objectName, as a click on it does.
    static void trigger(TfrmAutoManip &w, const char *name)
    {
        auto *item = w.findChild<QAction *>(name);
        ASSERT_NE(item, nullptr) << name;
        item->trigger();
    }

    TempDir tmp;
    std::string docs, dataDir; // dataDir ends with '/'
    vyr::VirtualClock clock;
    NoAudioLibrary noAudio;
    SilentCaptureInput noCapture;
    std::vector<std::string> boxes;
};

} // namespace vyrtest
