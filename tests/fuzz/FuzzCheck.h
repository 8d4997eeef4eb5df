// What every fuzz target shares: a property check that stops the run with
// the failed condition, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace vyrfuzz {

// Takes bytes off the front of the input: a count, then texts.
class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool Empty() const { return n_ == 0; }
    size_t Left() const { return n_; }

    uint8_t Byte()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }

    // Up to max bytes, ended by a 0xFF byte (which is dropped) or the input.
    std::string Text(size_t max)
    {
        std::string s;
        while (n_ > 0 && s.size() < max) {
            uint8_t b = Byte();
            if (b == 0xFF)
                break;
            s += static_cast<char>(b);
        }
        return s;
    }

    std::string Rest()
    {
        std::string s(reinterpret_cast<const char *>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// The value as the ini file reads it: without blanks, tabs and carriage
// returns around it.
inline std::string Trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A folder of the process's own under the temporary folder, removed at
// exit; name tells the targets' folders apart.
inline const std::string &ScratchFolder(const char *name)
{
    struct Folder {
        std::string path;
        explicit Folder(const char *name)
        {
            std::string t = (std::filesystem::temp_directory_path() / ("vyrfuzz-" + std::string(name) + "-XXXXXX"))
                                .string();
            FUZZ_CHECK(::mkdtemp(t.data()) != nullptr);
            path = t + "/";
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder(name);
    return folder.path;
}

} // namespace vyrfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
