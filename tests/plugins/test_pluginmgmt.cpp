/*
 * Loads small test libraries into a TPluginList through LoadPlugins, sends messages with Dispatch
 * and compares the calls the libraries recorded. The load tests check status, version text and the
 * number of entries added; the dispatch tests check the log lines. A log belongs to the library,
 * not to the list entry, so entries that share a library share its log, and takeLog empties it
 * just before the step under test. Dispatch makes its calls before it returns, so the log can be
 * read at once.
 */
#include "engine/Pluginmgmt.h"

#include "plugins/PluginLog.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string kProgramDir = VYR_TEST_BIN_DIR;
const std::string kFolder = "TestPlugins";

// The text log of the test plug-in loaded in p, emptied after reading.
std::string takeLog(const IPlugin &p)
{
    // p must hold a loaded library: with a null module, dlsym on glibc searches the program's
    // global symbols instead of one library.
    return vyrtest::ReadPluginLog(p.module, true);
}

// Expected outcome of loading one name. Status -1 means that no library was opened; another value,
// even a negative one, comes with a module.
struct LoadCase {
    const char *what;
    std::string folder;
    std::string name;
    int status;
    const char *version;
};

TEST(PluginLoad, StatusAndVersionOfEachLibrary)
{
    // The complete library returns 7 from OnGetPluginVersion and the silent one 0, and these
    // become the status. The -7 row still has a module, since its one export can be called.
    const std::vector<LoadCase> cases = {
        {"complete plug-in: status is its version result", kFolder, "vyrtestplugin_full.so", 7, "test 1.0"},
        {"only the high-level export: last missing export wins", kFolder, "vyrtestplugin_highonly.so", -7,
         ""},
        {"version call writes nothing: preset text stays", kFolder, "vyrtestplugin_silentversion.so", 0,
         "unknown"},
        {"missing file", kFolder, "nothere.so", -1, ""},
        {"empty value stands for ???.dll, which is missing", kFolder, "", -1, ""},
        {"relative path out of the folder is refused", kFolder, "../TestPlugins/vyrtestplugin_full.so", -1,
         ""},
        {"absolute path is refused", kFolder, std::string(VYR_TEST_PLUGIN_DIR) + "/vyrtestplugin_full.so", -1,
         ""},
        {"parent folder as name is refused", kFolder, "..", -1, ""},
        {"backslash path is refused", kFolder, "..\\vyrtestplugin_full.so", -1, ""},
        {"plug-in folder that is a path is refused", "../bin/TestPlugins", "vyrtestplugin_full.so", -1, ""},
    };
    for (const LoadCase &c : cases) {
        // A fresh list for each case: a name already loaded in the same list would not be added
        // again, and the result would be 0.
        TPluginList list;
        // The result counts entries added, not libraries opened, so a refused or missing name
        // gives 1 too.
        EXPECT_EQ(LoadPlugins(list, kProgramDir, c.folder, {c.name}), 1) << c.what;
        ASSERT_EQ(list.Count(), 1u) << c.what;
        const IPlugin &p = *list.At(0);
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_EQ(p.versionText, c.version) << c.what;
        EXPECT_EQ(p.module != nullptr, c.status != -1) << c.what;
    }
}

TEST(PluginLoad, ReloadDoesNotLoadAgainButOneLoadKeepsDuplicates)
{
    TPluginList list;
    EXPECT_EQ(LoadPlugins(list, kProgramDir, kFolder, {"vyrtestplugin_full.so", "vyrtestplugin_full.so"}), 2);
    EXPECT_EQ(list.Count(), 2u);
    // The same settings read again: nothing new.
    EXPECT_EQ(LoadPlugins(list, kProgramDir, kFolder, {"vyrtestplugin_full.so", "vyrtestplugin_full.so"}), 0);
    // A new name in a later load is added once.
    EXPECT_EQ(LoadPlugins(list, kProgramDir, kFolder, {"vyrtestplugin_highonly.so", "vyrtestplugin_full.so"}),
              1);
    EXPECT_EQ(list.Count(), 3u);
    // New entries go to the end, so the high-level-only library follows the duplicates at 0 and 1.
    EXPECT_EQ(list.At(2)->status, -7);

    // Both entries of the duplicate reach the one library: every event twice.
    takeLog(*list.At(0));
    // Entry 1 needs no emptying of its own, because it shares the log of entry 0.
    takeLog(*list.At(2));
    list.Dispatch(plg::kInit, 0, 0, 5);
    EXPECT_EQ(takeLog(*list.At(0)), "init\ninit\n");
}

TEST(PluginLoad, ALibraryMissingAtStartIsLoadedByTheFirstLoadThatFindsIt)
{
    // A program folder of its own lets the library appear between two loads without touching the
    // shared plug-in folder.
    vyrtest::TempDir program;
    std::filesystem::create_directory(program.path() / "Plugins");
    const std::string programDir = program.path().string();
    const std::vector<std::string> listed = {"late.so", "late.so"};
    TPluginList list;
    EXPECT_EQ(LoadPlugins(list, programDir, "Plugins", listed), 2);
    EXPECT_EQ(list.At(0)->status, -1);
    // Still missing: tried again but not listed again, or reloads would fill the list.
    EXPECT_EQ(LoadPlugins(list, programDir, "Plugins", listed), 0);

    std::filesystem::copy_file(std::string(VYR_TEST_PLUGIN_DIR) + "/vyrtestplugin_full.so",
                               program.path() / "Plugins" / "late.so");
    // A library found late gets new entries behind the old ones, which stay: two missing and two
    // loaded make 4, the loaded ones at 2 and 3.
    EXPECT_EQ(LoadPlugins(list, programDir, "Plugins", listed), 2);
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.At(2)->status, 7);
    takeLog(*list.At(2));
    list.Dispatch(plg::kChar, 'K', 0, 9);
    // Event 4 is the character event, 9 the stamp and 75 the code of 'K'; the line comes twice,
    // once for each entry of the library.
    EXPECT_EQ(takeLog(*list.At(2)), "high 4 9 75 0\nhigh 4 9 75 0\n");
    // Loaded now: later loads leave it as it is.
    EXPECT_EQ(LoadPlugins(list, programDir, "Plugins", listed), 0);
    EXPECT_EQ(list.Count(), 4u);
}

TEST(PluginLoad, ListIsBoundedAndDropsWhatDoesNotFit)
{
    TPluginList list;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < TPluginList::kCapacity + 3; ++i)
        names.push_back("missing" + std::to_string(i) + ".so");
    // Three names more than fit are passed. The result counts only the stored entries, and the
    // index just past the last one gives null.
    EXPECT_EQ(LoadPlugins(list, kProgramDir, kFolder, names), static_cast<int>(TPluginList::kCapacity));
    EXPECT_EQ(list.Count(), TPluginList::kCapacity);
    EXPECT_EQ(list.At(TPluginList::kCapacity), nullptr);
}

// One message and the log line expected from each library. wParam and lParam are what Dispatch
// receives; a plug-in may get only part of them.
struct DispatchCase {
    const char *what;
    unsigned msg;
    int wParam, lParam;
    const char *full;     // line of the complete plug-in ("" = no call)
    const char *highOnly; // line of the high-level-only plug-in
};

TEST(PluginDispatch, EachMessageCallsItsEntryPoint)
{
    TPluginList list;
    LoadPlugins(list, kProgramDir, kFolder, {"vyrtestplugin_full.so", "vyrtestplugin_highonly.so"});
    ASSERT_EQ(list.Count(), 2u);
    takeLog(*list.At(0));
    takeLog(*list.At(1));
    // A stamp above 32 bits checks that the halves are joined low first.
    const std::uint64_t stamp = 0x100000002ull;
    // The stamp's low half is 2 and its high half 1, which join to 4294967298; swapped halves
    // would log 8589934593.
    const std::vector<DispatchCase> cases = {
        {"init", plg::kInit, 0, 0, "init\n", ""},
        {"key down", plg::kKeyDown, 1, 1, "low 0 4294967298\n", ""},
        {"key up", plg::kKeyUp, 1, 1, "low 1 4294967298\n", ""},
        {"paddle dit, lParam not passed", plg::kPaddleDit, 240, 9, "high 0 4294967298 240 0\n",
         "high 0 4294967298 240 0\n"},
        {"paddle dah", plg::kPaddleDah, 720, 0, "high 1 4294967298 720 0\n", "high 1 4294967298 720 0\n"},
        {"automatic dit", plg::kAutoDit, 120, 0, "high 0 4294967298 120 0\n", "high 0 4294967298 120 0\n"},
        {"automatic dah", plg::kAutoDah, 360, 0, "high 1 4294967298 360 0\n", "high 1 4294967298 360 0\n"},
        {"character, signed", plg::kChar, -23, 0, "high 4 4294967298 -23 0\n", "high 4 4294967298 -23 0\n"},
        {"silence", plg::kSilence, 360, 0, "high 5 4294967298 360 0\n", "high 5 4294967298 360 0\n"},
        {"position: no call", plg::kPosition, 41, 0, "", ""},
        {"speed with tone", plg::kSpeed, 20, 700, "high 6 4294967298 20 700\n", "high 6 4294967298 20 700\n"},
        {"second keyer dit", plg::kKey2Dit, 1234, 0, "high 2 4294967298 1234 0\n",
         "high 2 4294967298 1234 0\n"},
        {"second keyer dah", plg::kKey2Dah, 1300, 0, "high 3 4294967298 1300 0\n",
         "high 3 4294967298 1300 0\n"},
        {"speed set with tone", plg::kSpeedSet, 25, 650, "high 7 4294967298 25 650\n",
         "high 7 4294967298 25 650\n"},
        {"unused number of the range", 1089, 1, 1, "", ""},
        {"last number of the range", plg::kLast, 1, 1, "", ""},
    };
    // Both logs are emptied in every round, so a stray call shows up under the case that caused
    // it.
    for (const DispatchCase &c : cases) {
        EXPECT_FALSE(list.Dispatch(c.msg, c.wParam, c.lParam, stamp)) << c.what;
        EXPECT_EQ(takeLog(*list.At(0)), c.full) << c.what;
        EXPECT_EQ(takeLog(*list.At(1)), c.highOnly) << c.what;
    }
    // Close is kept out of the table because Dispatch returns true for it, and false for every
    // case there.
    EXPECT_TRUE(list.Dispatch(plg::kClose, 0, 0, stamp));
    EXPECT_EQ(takeLog(*list.At(0)), "close\n");
}

TEST(PluginDispatch, MissingLibrariesAreSkipped)
{
    TPluginList list;
    // The missing library comes first, so the second entry is reached only if Dispatch steps over
    // the null module and goes on.
    LoadPlugins(list, kProgramDir, kFolder, {"nothere.so", "vyrtestplugin_full.so"});
    takeLog(*list.At(1));
    EXPECT_FALSE(list.Dispatch(plg::kKeyDown, 1, 1, 3));
    EXPECT_EQ(takeLog(*list.At(1)), "low 0 3\n");
}

} // namespace
