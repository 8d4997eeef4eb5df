// Keying plug-ins: one loaded shared library (IPlugin), the program's list of
// them (TPluginList) and the call of their entry points for one plug-in
// message. The list is filled on the GUI thread while the settings are read
// and walked by the plug-in thread; appending is the only change it allows,
// so the walker always sees a whole prefix of it.
#pragma once

#include "engine/PluginAbi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// One plug-in library and its entry points (null when not exported).
class IPlugin {
public:
    // Loads the library at path; an empty path loads nothing (status -1).
    // GUI thread: calls OnGetPluginVersion when it is exported.
    explicit IPlugin(const std::string &path);
    ~IPlugin();
    IPlugin(const IPlugin &) = delete;
    IPlugin &operator=(const IPlugin &) = delete;

    void *module = nullptr; // dlopen handle, null when not loaded
    int status = -1; // -1 not loaded, -2..-7 first missing export counted from the end, else version result
    std::string versionText;
    TOnInitPlugin OnInitPlugin = nullptr;
    TOnClosePlugin OnClosePlugin = nullptr;
    TOnGetPluginVersion OnGetPluginVersion = nullptr;
    TOnLowLevelCwEventCallBack OnLowLevelCwEventCallBack = nullptr;
    TOnHighLevelCwEventCallBack OnHighLevelCwEventCallBack = nullptr;
    TOnCharCallBack OnCharCallBack = nullptr;
};

// The plug-in thread's message range and the numbers it acts on.
namespace plg {
constexpr unsigned kFirst = 1074, kLast = 1124;
constexpr unsigned kInit = 1074, kClose = 1075, kKeyDown = 1076, kKeyUp = 1077, kPaddleDit = 1078,
                   kPaddleDah = 1079, kAutoDit = 1080, kAutoDah = 1081, kChar = 1082, kSilence = 1083,
                   kPosition = 1084, kSpeed = 1085, kKey2Dit = 1086, kKey2Dah = 1087, kSpeedSet = 1088;
} // namespace plg

// Append-only list of plug-ins, in load order.
class TPluginList {
public:
    static constexpr std::size_t kCapacity = 128;

    TPluginList() = default;
    TPluginList(const TPluginList &) = delete;
    TPluginList &operator=(const TPluginList &) = delete;

    // GUI thread. False when the list is full (the plug-in is then dropped).
    bool Append(std::unique_ptr<IPlugin> plugin);
    // Any thread: the number of plug-ins visible so far.
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    IPlugin *At(std::size_t i) const { return i < Count() ? slots_[i].get() : nullptr; }

    // Plug-in thread: calls the entry point that message msg stands for on
    // every plug-in that exports it, in list order, with stamp as the time of
    // the event. Returns true when msg asks the thread to end (UM_PLG_CLOSE).
    bool Dispatch(unsigned msg, int wParam, int lParam, std::uint64_t stamp) const;

    // GUI thread: the file names whose libraries earlier loads brought in,
    // and those that failed to load (listed with status -1).
    std::set<std::string> &LoadedNames() { return loadedNames_; }
    std::set<std::string> &FailedNames() { return failedNames_; }

private:
    std::array<std::unique_ptr<IPlugin>, kCapacity> slots_{};
    std::atomic<std::size_t> count_{0};
    std::set<std::string> loadedNames_;
    std::set<std::string> failedNames_;
};

// The library path of a [PluginList] value: programDir + folder + "/" + name,
// or "" when folder or name is not a bare file name (a path, "." or "..").
std::string PluginLibraryPath(const std::string &programDir, const std::string &folder,
                              const std::string &name);

// GUI thread. Appends one IPlugin per value of [PluginList], in order, whatever
// its status; an empty value stands for "???.dll". A name whose library an
// earlier call on the same list loaded is not loaded again, so reloading the
// settings keeps one copy of each plug-in; a name that failed is tried again
// and appended again only once it loads. Returns the number appended.
int LoadPlugins(TPluginList &list, const std::string &programDir, const std::string &folder,
                const std::vector<std::string> &values);
