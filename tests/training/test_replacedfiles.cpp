// The training side's files go through the one writer: the keyboard text
// (saved by the keyboard page and the close), the word filter's result and
// the MIDI files (the conversion and the decoder's recording).
#include "core/Launch.h"
#include "platform/ReplaceFile.h"
#include "support/ReplaceCheck.h"
#include "support/SyscallFilter.h"
#include "support/TempDir.h"
#include "training/Midifile.h"

#include <gtest/gtest.h>

namespace {

void layDictionary(const std::string &folder)
{
    vyrtest::writeFile(folder + "dict.txt", "quai\r\nQuint\r\nsoleil\r\n");
}

// filtText as the text generator runs it, on the dictionary in folder.
bool runFilter(const std::string &folder)
{
    TLaunch launch;
    launch.SetCommandLine(
        {std::string(VYR_BIN_DIR) + "/filtText", folder + "dict.txt", "q", ".+", ".", "0", "999", folder});
    return launch.Run() == 0 && launch.exitCode == 0 && vyrtest::readFile(folder + "wFilt.txt") == "quai\nQuint\n";
}

TEST(ReplacedFiles, TheKeyboardTextTheFilterResultAndMidiFilesGoThroughTheOneWriter)
{
    const vyrtest::TReplaceCheck checks[] = {
        {"keyboard text", "VyrMemo.txt",
         [](const std::string &folder) {
             std::string error;
             return vyr::ReplaceFile(folder + "VyrMemo.txt", "CQ CQ de Q0AAA\r\n", &error);
         }},
        {"the word filter's result", "wFilt.txt", runFilter, true, layDictionary},
        {"a MIDI file", "lesson.mid",
         [](const std::string &folder) {
             TMidiWriter w;
             return w.MidiOpenFile(folder + "lesson.mid", 79) == 0 && w.MidiWriteNote(60) == 0 &&
                    w.MidiCloseFile() == 0;
         }},
    };
    for (const auto &c : checks)
        vyrtest::ExpectReplacedLikeTheWriter(c);
}

// The word filter as the program runs it, where the system refuses to make
// any file with more rights than 0600: its result is never readable by
// others before it is whole.
TEST(ReplacedFiles, TheFilterResultIsPrivateUntilItsRename)
{
    vyrtest::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    layDictionary(folder);
    vyrtest::writeFile(folder + "wFilt.txt", "old");
    ASSERT_EQ(::chmod((folder + "wFilt.txt").c_str(), 0644), 0);
    vyrtest::TSyscallFilter filter;
    filter.onlyPrivateCreates = true;
    EXPECT_EQ(vyrtest::RunFiltered(filter, [&] { return runFilter(folder) ? 0 : 1; }), 0);
    EXPECT_EQ(vyrtest::modeOf(folder + "wFilt.txt"), 0644);
}

} // namespace
