// Reading the test plug-in's record of calls from a test.
#pragma once

#include <cstddef>
#include <dlfcn.h>
#include <string>

namespace vyrtest {

// The log of the test plug-in loaded as module; reset empties it afterwards.
// "<no log>" when the library is not the test plug-in.
inline std::string ReadPluginLog(void *module, bool reset)
{
    auto read = reinterpret_cast<std::size_t (*)(char *, std::size_t)>(dlsym(module, "vyrtest_log_read"));
    auto clear = reinterpret_cast<void (*)()>(dlsym(module, "vyrtest_reset"));
    if (!read || !clear)
        return "<no log>";
    std::string text;
    // The log may grow between the two calls: read again until it fits.
    for (std::size_t size = read(nullptr, 0) + 1;; size *= 2) {
        text.assign(size, '\0');
        const std::size_t length = read(text.data(), size);
        if (length < size) {
            text.resize(length);
            break;
        }
    }
    if (reset)
        clear();
    return text;
}

} // namespace vyrtest
