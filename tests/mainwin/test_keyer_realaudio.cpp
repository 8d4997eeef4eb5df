// The keyer panel's volume and balance, and the recorded voices, heard
// through the real audio library on an ALSA file device in a temporary home:
// what a sound card would have played is read back from the file.
#include "WindowFixture.h"
#include "engine/Pasndthread.h"
#include "engine/Pasndutils.h"
#include "mainwin/KeyboardPage.h"
#include "platform/EnvGuard.h"
#include "support/AlsaHome.h"

#include <QSlider>
#include <QTextEdit>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What the sound card was given, read from a FIFO as it comes and cut into
// stretches of sound. The "null" device behind the file is not paced: frames
// come as fast as they are read, so word lengths are told in frames, never
// by the clock, and nothing piles up on the disk.
class PlayedSound {
public:
    struct Stretch {
        std::size_t first = 0, frames = 0;
        float peakLeft = 0, peakRight = 0;
    };

    explicit PlayedSound(const std::string &fifo)
    {
        mkfifo(fifo.c_str(), 0600);
        fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        reader_ = std::thread([this] { Read(); });
    }
    ~PlayedSound()
    {
        stop_ = true;
        reader_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    std::size_t Frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<Stretch> All() const
    {
        std::lock_guard lock(mutex_);
        return all_;
    }
    // Stretches that have ended (10 ms of silence after them).
    std::vector<Stretch> Ended() const
    {
        std::lock_guard lock(mutex_);
        std::vector<Stretch> done = all_;
        if (in_)
            done.pop_back();
        return done;
    }

private:
    void Read()
    {
        std::vector<char> buffer(1 << 16);
        std::size_t kept = 0;
        while (!stop_ && fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(fd_, buffer.data() + kept, buffer.size() - kept);
            if (n <= 0)
                continue; // no writer just now: the next window opens it again
            kept += static_cast<std::size_t>(n);
            const std::size_t whole = kept / 8 * 8;
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < whole; i += 8) {
                float lr[2];
                std::memcpy(lr, buffer.data() + i, 8);
                Take(std::fabs(lr[0]), std::fabs(lr[1]));
            }
            std::memmove(buffer.data(), buffer.data() + whole, kept - whole);
            kept -= whole;
        }
    }
    void Take(float l, float r)
    {
        if (l > 1e-4f || r > 1e-4f) {
            if (!in_)
                all_.push_back(Stretch{frames_, 0, 0, 0});
            in_ = true;
            quiet_ = 0;
            Stretch &x = all_.back();
            x.frames = frames_ + 1 - x.first;
            x.peakLeft = std::max(x.peakLeft, l);
            x.peakRight = std::max(x.peakRight, r);
        } else if (in_ && ++quiet_ >= 480) {
            in_ = false;
        }
        ++frames_;
    }

    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Stretch> all_;
    std::size_t frames_ = 0, quiet_ = 0;
    bool in_ = false;
};

using Stretch = PlayedSound::Stretch;

void put16(std::string &s, int v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &s, std::uint32_t v)
{
    put16(s, static_cast<int>(v & 0xFFFF));
    put16(s, static_cast<int>(v >> 16));
}

// A 48000 Hz 16-bit stereo recording of words, each a 600 Hz tone of its
// number of frames; `ranges` gets "start;end" of each.
std::string wordsWav(const std::vector<int> &words, std::vector<std::string> &ranges)
{
    std::string data;
    int at = 0;
    for (int n : words) {
        for (int f = 0; f < n; ++f) {
            const int v = static_cast<int>(12000 * std::sin(2 * M_PI * 600 * f / 48000.0));
            put16(data, v);
            put16(data, v);
        }
        ranges.push_back(std::to_string(at) + ";" + std::to_string(at + n));
        at += n;
    }
    std::string s = "RIFF";
    put32(s, static_cast<std::uint32_t>(36 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 2);
    put32(s, 48000);
    put32(s, 48000 * 4);
    put16(s, 4);
    put16(s, 16);
    s += "data";
    put32(s, static_cast<std::uint32_t>(data.size()));
    return s + data;
}

class RealAudioWindow : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        VYR_SKIP_WITHOUT_REAL_AUDIO();
        WindowFixture::SetUp();
        raw = tmp.file("played.raw");
        played = std::make_unique<PlayedSound>(raw);
        std::filesystem::create_directories(tmp.file("home"));
        vyrtest::WriteAlsaFileDevice(tmp.file("home"), raw);
        env.set("HOME", tmp.file("home"));
        env.set("JACK_NO_START_SERVER", "1");
        // The voice set: "a" 100 ms, Alpha 150 ms, Bravo 250 ms.
        std::vector<std::string> chars, intl;
        vyrtest::writeFile(dataDir + "Vocals/c.wav", (std::filesystem::create_directories(dataDir + "Vocals"),
                                                      wordsWav({4800}, chars)));
        vyrtest::writeFile(dataDir + "Vocals/i.wav", wordsWav({7200, 12000}, intl));
        vyrtest::writeFile(dataDir + "Vocals/MaddoVocals.ini",
                           "[General]\r\nCharacterFileName=c.wav\r\nIntlFileName=i.wav\r\n[Characters]\r\n"
                           "char_a=" +
                               chars[0] + "\r\n[International]\r\nAlpha=" + intl[0] + "\r\nBravo=" + intl[1] +
                               "\r\n");
        vyrtest::writeFile(dataDir + "vyrCw.ini", "[ManipParam]\r\nSpeed=20\r\nKbdSpeed=20\r\n");
    }

    // The real clock and the real audio library: the sound plays in real time.
    TfrmAutoManip::Options options() override
    {
        TfrmAutoManip::Options o = WindowFixture::options();
        o.clock = nullptr;
        o.soundLibrary = nullptr;
        return o;
    }

    std::unique_ptr<TfrmAutoManip> start()
    {
        auto w = std::make_unique<TfrmAutoManip>("VyrTest", vyrtest::kWindowBinDir, options());
        w->show();
        EXPECT_FALSE(w->InitFailed()) << w->FailedStep();
        if (!w->sndThread || !w->sndThread->running.load())
            return nullptr;
        return w;
    }
    // Waits until `count` more stretches than `before` have ended; returns
    // the new ones.
    std::vector<Stretch> awaitStretches(std::size_t before, std::size_t count)
    {
        pumpUntil([&] { return played->Ended().size() >= before + count; });
        const std::vector<Stretch> ended = played->Ended();
        return std::vector<Stretch>(
            ended.begin() + static_cast<std::ptrdiff_t>(std::min(before, ended.size())), ended.end());
    }

    vyrtest::EnvGuard env;
    std::string raw;
    std::unique_ptr<PlayedSound> played;
};

TEST_F(RealAudioWindow, VolumeAndBalanceReachTheSoundCard)
{
    auto w = start();
    if (!w)
        GTEST_SKIP() << "PortAudio cannot open the ALSA file device on this machine";
    // A Tune tone at a volume and balance, held until 100 ms of it were played.
    const auto tone = [&](int loudness, int pan) {
        w->tbVol->setValue(loudness);
        w->tbPan->setValue(pan);
        const std::size_t before = played->Ended().size(), count = played->All().size();
        w->cmdTuneDown();
        pumpUntil([&] {
            const auto all = played->All();
            return all.size() > count && all.back().frames >= 4800;
        });
        w->cmdTuneUp();
        const auto s = awaitStretches(before, 1);
        return s.empty() ? Stretch{} : s.back();
    };
    const Stretch loud = tone(1000, 0), soft = tone(250, 0), left = tone(1000, -1000),
                  right = tone(1000, 1000);
    ASSERT_GT(loud.peakLeft, 0.1f);
    EXPECT_NEAR(loud.peakLeft, loud.peakRight, 0.01f) << "centred";
    EXPECT_NEAR(soft.peakLeft / loud.peakLeft, 0.25f, 0.05f) << "a quarter of the loudness";
    EXPECT_GT(left.peakLeft, 2 * left.peakRight);
    EXPECT_GT(right.peakRight, 2 * right.peakLeft);
    w->close();
}

TEST_F(RealAudioWindow, VoicesSpeakTheirWordsAndAMissingRecordingIsSilent)
{
    {
        auto w = start();
        if (!w)
            GTEST_SKIP() << "PortAudio cannot open the ALSA file device on this machine";
        std::size_t before = played->Ended().size();
        w->SetIdle(false);
        w->QueueText("\\sayl(a)", w->memoClavier, 0, false, false);
        auto s = awaitStretches(before, 1);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_NEAR(static_cast<double>(s[0].frames), 4800.0, 480.0);
        ASSERT_TRUE(pumpUntil([&] { return w->Idle(); }));

        // Vocal spelling of "AB": Alpha, then Bravo.
        before = played->Ended().size();
        w->keyboardPage->SetText("AB");
        QTextCursor c = w->memoClavier->textCursor();
        c.setPosition(0);
        w->memoClavier->setTextCursor(c);
        w->cmdPlayVocExecute();
        s = awaitStretches(before, 2);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_NEAR(static_cast<double>(s[0].frames), 7200.0, 720.0);
        EXPECT_NEAR(static_cast<double>(s[1].frames), 12000.0, 1200.0);
        ASSERT_TRUE(pumpUntil([&] { return w->Idle(); }));
        w->close();
    }
    // Without the characters recording the set has no words: spelling is
    // silent and ends at once.
    std::filesystem::remove(dataDir + "Vocals/c.wav");
    auto w = start();
    ASSERT_NE(w, nullptr);
    const std::size_t before = played->All().size();
    w->keyboardPage->SetText("AB");
    QTextCursor c = w->memoClavier->textCursor();
    c.setPosition(0);
    w->memoClavier->setTextCursor(c);
    const auto t0 = std::chrono::steady_clock::now();
    w->cmdPlayVocExecute();
    ASSERT_TRUE(pumpUntil([&] { return w->Idle(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400))
        << "no word is waited for";
    // A second of sound after the end holds nothing either.
    const std::size_t end = played->Frames() + 48000;
    pumpUntil([&] { return played->Frames() >= end; });
    EXPECT_EQ(played->All().size(), before);
    w->close();
}

} // namespace
