/*
 * Feeds a TVyrDecode the messages of a recording and checks that its recorder writes them as
 * test.mid in the given folder. A start message opens the file, timed mark and space messages add
 * to it, and the stop message closes it, after which the file is read back as steps. The recorder
 * is also tried while another writer has a file open.
 */
#include "engine/EngineMessages.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"
#include "training/MidiRecorder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using vyrtest::readFile;
using vyrtest::TempDir;

std::vector<TMidiStep> Steps(const std::string &bytes)
{
    std::vector<TMidiStep> out;
    TMidiReader r(bytes);
    TMidiStep s{};
    while (r.Next(s))
        out.push_back(s);
    return out;
}

TEST(MidiDecodeRecorder, MarksAndSpacesFromTheSoundPathBecomeTestMidInTheDataFolder)
{
    TempDir tmp;
    // The slash is needed, as the file name is appended directly to the folder.
    const std::string folder = tmp.path().string() + "/";
    std::vector<std::string> reports;
    TMidiDecodeRecorder recorder(folder, 79, [&](const std::string &t) { reports.push_back(t); });
    vyr::VirtualClock clock;
    TVyrDecode dec(clock, nullptr, &recorder, true, nullptr);
    dec.Begin(true);
    dec.HandleMessage(UM_DEC_RECORD, 1, 0);
    ASSERT_TRUE(recorder.Recording());
    // "N" as the capture path reports it: dah, gap, dit, then the letter gap.
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 500);
    dec.HandleMessage(UM_DEC_MARKSPACE, 1, 180);
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 60);
    dec.HandleMessage(UM_DEC_MARKSPACE, 1, 60);
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 180);
    dec.HandleMessage(UM_DEC_RECORD, 0, 0);
    EXPECT_FALSE(recorder.Recording());

    EXPECT_EQ(recorder.FileName(), folder + "test.mid");
    const std::vector<TMidiStep> steps = Steps(readFile(folder + "test.mid"));
    // Five messages give four steps: the closing 180 ms space has no note after it to carry it.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].flag, 0);
    EXPECT_EQ(steps[0].ms, 500u);
    EXPECT_EQ(steps[1].flag, 1);
    EXPECT_EQ(steps[1].ms, 180u);
    EXPECT_EQ(steps[2].ms, 60u);
    EXPECT_EQ(steps[3].ms, 60u);
    EXPECT_TRUE(reports.empty());
}

TEST(MidiDecodeRecorder, ARecordingWaitsForAConversionToEnd)
{
    TempDir tmp;
    const std::string folder = tmp.path().string() + "/";
    std::vector<std::string> reports;
    TMidiDecodeRecorder recorder(folder, 79, [&](const std::string &t) { reports.push_back(t); });
    TMidiWriter conversion;
    ASSERT_EQ(conversion.MidiOpenFile(tmp.file("lesson"), 79), 0);
    // The conversion's open file blocks the recorder, which reports once and can open after the
    // close.
    EXPECT_EQ(recorder.Open("test"), -1);
    EXPECT_FALSE(recorder.Recording());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(conversion.MidiCloseFile(), 0);
    EXPECT_EQ(recorder.Open("test"), 0);
    recorder.Close();
    EXPECT_TRUE(std::filesystem::exists(folder + "test.mid"));
}

} // namespace
