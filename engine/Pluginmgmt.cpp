/*
 * Loads keying plug-ins with dlopen and hands them the plug-in messages. LoadPlugins turns each
 * setting value into a path, builds an IPlugin from it and appends that to a TPluginList, even
 * when the library did not load. Dispatch, on the plug-in thread, walks the list and calls the
 * entry point the message stands for. The list's two threads meet in its atomic count, which is
 * raised only after the slot below it is filled.
 */
#include "engine/Pluginmgmt.h"

#include <cstring>
#include <dlfcn.h>

namespace {

template <typename F> F lookUp(void *module, const char *name)
{
    // A missing export gives null, which the constructor turns into a status and Dispatch skips.
    // The compiler cannot check that F matches the exported function.
    return reinterpret_cast<F>(dlsym(module, name));
}

bool isBareName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // An embedded NUL would end the path early at c_str(), so the file opened would not be the
    // name checked here.
    return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

IPlugin::IPlugin(const std::string &path)
{
    if (path.empty())
        return;
    // RTLD_NOW makes a library with unresolved functions fail here rather than in a later
    // callback; RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded after it.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return;
    // The status keeps the last assignment, so a missing later export wins
    // over the version result.
    OnInitPlugin = lookUp<TOnInitPlugin>(module, "OnInitPlugin");
    if (!OnInitPlugin)
        status = -2;
    OnClosePlugin = lookUp<TOnClosePlugin>(module, "OnClosePlugin");
    if (!OnClosePlugin)
        status = -3;
    OnGetPluginVersion = lookUp<TOnGetPluginVersion>(module, "OnGetPluginVersion");
    if (OnGetPluginVersion) {
        char buffer[VYR_PLUGIN_VERSION_SIZE] = "unknown";
        status = OnGetPluginVersion(buffer);
        // strnlen stops at the buffer's 20 bytes if the plug-in left no terminator.
        versionText.assign(buffer, strnlen(buffer, sizeof buffer));
    } else {
        status = -4;
    }
    OnLowLevelCwEventCallBack = lookUp<TOnLowLevelCwEventCallBack>(module, "OnLowLevelCwEventCallBack");
    if (!OnLowLevelCwEventCallBack)
        status = -5;
    OnHighLevelCwEventCallBack = lookUp<TOnHighLevelCwEventCallBack>(module, "OnHighLevelCwEventCallBack");
    if (!OnHighLevelCwEventCallBack)
        status = -6;
    OnCharCallBack = lookUp<TOnCharCallBack>(module, "OnCharCallBack");
    if (!OnCharCallBack)
        status = -7;
}

IPlugin::~IPlugin()
{
    if (module)
        status = dlclose(module);
    else
        status = -1;
}

bool TPluginList::Append(std::unique_ptr<IPlugin> plugin)
{
    // Relaxed is enough because only the GUI thread, which runs this, ever writes the count.
    std::size_t n = count_.load(std::memory_order_relaxed);
    if (n >= kCapacity)
        return false;
    slots_[n] = std::move(plugin);
    // Pairs with the acquire in Count(): a thread that sees n + 1 also sees the filled slot n.
    // Storing the count before the slot would let Dispatch dereference a null pointer.
    count_.store(n + 1, std::memory_order_release);
    return true;
}

bool TPluginList::Dispatch(unsigned msg, int wParam, int lParam, std::uint64_t stamp) const
{
    // A stamp of 5000000000 ns splits into hi 1 and lo 705032704.
    const auto lo = static_cast<std::uint32_t>(stamp);
    const auto hi = static_cast<std::uint32_t>(stamp >> 32);
    // Stays -1 for messages without a high-level event, such as kPosition, so the default branch
    // below calls nothing for them.
    int event = -1;
    int high = 0; // lParam passed on to high-level events
    switch (msg) {
    case plg::kPaddleDit:
    case plg::kAutoDit:
        event = peDit;
        break;
    case plg::kPaddleDah:
    case plg::kAutoDah:
        event = peDah;
        break;
    case plg::kChar:
        event = peChar;
        break;
    case plg::kSilence:
        event = peSilence;
        break;
    case plg::kSpeed:
        event = peSpeed;
        high = lParam;
        break;
    case plg::kKey2Dit:
        event = peKey2Dit;
        break;
    case plg::kKey2Dah:
        event = peKey2Dah;
        break;
    case plg::kSpeedSet:
        event = peSpeedSet;
        high = lParam;
        break;
    default:
        break;
    }
    // Read once: a plug-in appended during the walk first gets the next message.
    const std::size_t n = Count();
    for (std::size_t i = 0; i < n; ++i) {
        const IPlugin &p = *slots_[i];
        // A fresh buffer for each plug-in, so text written by one does not reach the next; it has
        // room for the terminator only.
        char empty[1] = {0};
        switch (msg) {
        case plg::kInit:
            if (p.OnInitPlugin)
                p.OnInitPlugin(empty);
            break;
        case plg::kClose:
            if (p.OnClosePlugin)
                p.OnClosePlugin(empty);
            break;
        case plg::kKeyDown:
        case plg::kKeyUp:
            if (p.OnLowLevelCwEventCallBack)
                p.OnLowLevelCwEventCallBack(msg == plg::kKeyDown ? 0 : 1, lo, hi);
            break;
        default:
            if (event >= 0 && p.OnHighLevelCwEventCallBack)
                p.OnHighLevelCwEventCallBack(event, lo, hi, wParam, high);
            break;
        }
    }
    return msg == plg::kClose;
}

std::string PluginLibraryPath(const std::string &programDir, const std::string &folder,
                              const std::string &name)
{
    // The empty result makes IPlugin load nothing and keep status -1, so LoadPlugins still lists
    // the rejected value.
    if (!isBareName(folder) || !isBareName(name))
        return {};
    std::string dir = programDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + folder + "/" + name;
}

int LoadPlugins(TPluginList &list, const std::string &programDir, const std::string &folder,
                const std::vector<std::string> &values)
{
    int appended = 0;
    // Merged into the list's sets only after the loop, so a name given twice in values is appended
    // twice, while the next call skips both once it has loaded.
    std::set<std::string> loaded, failed;
    for (const std::string &value : values) {
        const std::string name = value.empty() ? std::string("???.dll") : value;
        if (list.LoadedNames().count(name))
            continue;
        auto plugin = std::make_unique<IPlugin>(PluginLibraryPath(programDir, folder, name));
        // Only a library that loaded is done with: one that failed is tried
        // again by the next load (it may have been copied in meanwhile), but
        // listed once while it keeps failing, so reloads do not fill the list.
        if (!plugin->module && list.FailedNames().count(name))
            continue;
        (plugin->module ? loaded : failed).insert(name);
        if (list.Append(std::move(plugin)))
            ++appended;
    }
    list.LoadedNames().insert(loaded.begin(), loaded.end());
    list.FailedNames().insert(failed.begin(), failed.end());
    return appended;
}
