/*
 * Checks the caption builder and the life of two shell windows, the main one and the floating tool
 * window. Each window sets a global pointer to itself, which the tests compare with the object
 * while it lives and with null once its scope has closed. The main window runs on a silent sound
 * library and capture input, and its documents folder is redirected to a temporary directory
 * through an environment variable that is put back at the end.
 */
#include "NoAudio.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/Ftransp.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(MainCaption, FieldsInOrder)
{
    struct Row {
        const char *what;
        std::string dataPath, version, date, system, lang, expected;
    };
    const Row rows[] = {
        {"default data path", "VyrCW", "1.0.0", "2026-12-17", "Linux 6.1.0", "EN",
         "* VyrCW Version : 1.0.0 / 2026-12-17 / Linux 6.1.0 (EN)"},
        {"other data path first", "Test", "1.0.0", "d", "s", "FR", "* Test Version : 1.0.0 / d / s (FR)"},
        {"percent signs are text, not format", "%s%n", "v", "d", "s", "EN",
         "* %s%n Version : v / d / s (EN)"},
        {"empty fields", "", "", "", "", "", "*  Version :  /  /  ()"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TfrmAutoManip::MainCaption(r.dataPath, r.version, r.date, r.system, r.lang), r.expected)
            << r.what;
}

TEST(TfrmAutoManip, ShellIdentityFoldersAndClose)
{
    vyrtest::TempDir tmp;
    const char *oldDocs = std::getenv("XDG_DOCUMENTS_DIR");
    // The value is copied because the text getenv points to may change with the setenv below;
    // oldDocs itself serves later just to tell whether the variable was set.
    const std::string saved = oldDocs ? oldDocs : "";
    setenv("XDG_DOCUMENTS_DIR", tmp.file("Docs").c_str(), 1);
    {
        vyrtest::NoAudioLibrary noAudio;
        vyrtest::SilentCaptureInput noCapture;
        TfrmAutoManip::Options options;
        options.soundLibrary = &noAudio;
        options.captureStream = &noCapture;
        TfrmAutoManip w("Test", "/opt/vyr/", options);
        EXPECT_EQ(frmAutoManip, &w);
        EXPECT_EQ(w.objectName(), "TfrmAutoManip");
        // The data folder is the documents folder, the program name and a closing slash.
        EXPECT_EQ(w.dataDir, tmp.file("Docs") + "/Test/");
        EXPECT_EQ(w.exeDir, "/opt/vyr/");
        EXPECT_GE(w.windowsVersionCode, 4);
        EXPECT_EQ(w.windowTitle(), "VyrCW - Automatic keyer");
        EXPECT_EQ(w.size(), QSize(824, 624));

        QSignalSpy closed(&w, &TfrmAutoManip::closed);
        w.show();
        w.BringToFront();
        EXPECT_TRUE(w.isVisible());
        // The start-up ends with the program's caption.
        EXPECT_TRUE(w.windowTitle().startsWith("* Test Version : 1.07 / ")) << w.windowTitle().toStdString();
        EXPECT_TRUE(w.close());
        EXPECT_EQ(closed.count(), 1);
    }
    EXPECT_EQ(frmAutoManip, nullptr);
    if (oldDocs)
        setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
}

TEST(TfrmTransp, CreatedHiddenFramelessAndOnTop)
{
    {
        TfrmTransp t;
        EXPECT_EQ(frmTransp, &t);
        EXPECT_EQ(t.objectName(), "TfrmTransp");
        EXPECT_FALSE(t.isVisible());
        EXPECT_TRUE(t.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(t.windowFlags() & Qt::WindowStaysOnTopHint);
        // The window type is a field of several bits: a plain bit test for Qt::Tool would also
        // accept Qt::Popup, so the field is masked and compared whole.
        EXPECT_EQ(t.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_EQ(t.palette().color(QPalette::Window), QColor(193, 211, 251));
        EXPECT_EQ(t.windowTitle(), "VyrCW");
    }
    EXPECT_EQ(frmTransp, nullptr);
}
