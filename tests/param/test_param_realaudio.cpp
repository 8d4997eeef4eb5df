// The sound group over the real audio library, on an ALSA file device in a
// temporary home: its device is offered with its rates, and the library's
// probe of the devices that are not there prints nothing.
#include "FakeSettingsHost.h"
#include "engine/EngineTrace.h"
#include "engine/Pasndutils.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Fparam.h"
#include "platform/EnvGuard.h"
#include "support/AlsaHome.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Everything written on stderr while it lives goes into a file.
class StderrCapture {
public:
    explicit StderrCapture(std::string path) : path_(std::move(path))
    {
        fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Restore()
    {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return vyrtest::readFile(path_);
    }

private:
    std::string path_;
    int saved_ = -1;
};

TEST(RealAudioLibrary, OffersTheAlsaFileDeviceAndProbesQuietly)
{
    VYR_SKIP_WITHOUT_REAL_AUDIO();

    vyrtest::TempDir home;
    vyrtest::WriteAlsaFileDevice(home.path().string(), home.file("out.raw"), "S16_LE");
    vyrtest::EnvGuard env;
    env.set("HOME", home.path().string());
    env.set("JACK_NO_START_SERVER", "1");
    SetEngineTraceSink(nullptr);

    StderrCapture capture(home.file("stderr.txt"));
    auto portAudio = std::make_unique<TPortAudio>();
    ASSERT_TRUE(portAudio->ok);
    portAudio->GetSoundDeviceList("");
    const std::string printed = capture.Restore();
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("jack"), std::string::npos) << printed;

    TMainConfig config;
    config.dataDir = home.path().string() + "/";
    config.paOutDevice = "ALSA:default";
    FakeSettingsHost host(config);
    host.portAudio = portAudio.get();
    FakePrompt prompt;
    {
        TfrmParam d(config, host, prompt);
        d.show();
        ASSERT_GE(d.cmbPaSndOut->findText("ALSA:default"), 0);
        EXPECT_EQ(d.cmbPaSndOut->currentText(), "ALSA:default");
        EXPECT_GE(d.cmbOutSampleRate->findText("48000"), 0);
        EXPECT_EQ(d.cmbOutChannels->itemText(0), "1-2");
    }
    portAudio.reset();
}

} // namespace
