// The word filter against the C library's matcher it replaced: the begin,
// contains and end patterns, compiled by TFilterPattern and by regcomp with
// REG_EXTENDED|REG_ICASE in the C locale (the pattern's bytes from 0x80 put
// in lower case first, as the filter did), select the same words of a list
// folded by vyr::AnsiLowerCase, as filtText runs them. A pattern the filter
// accepts, the C library accepts too. An ordinary pattern the C library
// accepts, the filter accepts, unless it is one the filter refuses on
// purpose (escaped letters and digits, a lone ')', counts past its limits,
// too large).
//
// Input: a mode byte, a seed byte for the word list, then bytes. Mode bit
// 0x80: the patterns are those bytes, split at 0x01 (bits 2-3 say which
// field comes first); otherwise each field is drawn from a grammar of
// ordinary patterns (bits 0-1: begin, contains, end or all three).
//
// The C library takes minutes on some nested repetitions: it runs in a
// helper process that gets 3 s an input, after which the input counts as
// compared. Its matcher also mishandles anchors inside a repeated group
// ("^($|a^){2}" matches "a"): the raw patterns with an anchor inside a group
// are not compared, the grammar puts anchors outside groups only.
#include "fuzz/FuzzCheck.h"

#include "platform/Case1252.h"
#include "tools/filtText/FilterPattern.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <regex.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Field {
    const char *placeholder, *prefix, *suffix;
};
constexpr Field kFields[3] = {{".", "^(", ")"}, {".+", "", ""}, {".", "(", ")$"}};

const char *const kLiterals[] = {"a",    "b",    "e",    "n",    "s",    "t",    "z",    "A",    "E",
                                 "S",    "Z",    "0",    "7",    "-",    "_",    " ",    "'",    "\xE9",
                                 "\xC9", "\xDF", "\xFF", "\x9F", "\xE0", "\xC0", "\xE7", "\xC7", "\xB5",
                                 "\xD7", "\xF7", "\xAA", "\x9C", "\x8C", "\x9A", "\x8A", "\xA0", "\x80"};
const char *const kEscapes[] = {"\\.", "\\*", "\\(", "\\)",    "\\[",    "\\\\", "\\{", "\\}", "\\+", "\\?",
                                "\\|", "\\^", "\\$", "\\\xE9", "\\\xDF", "\\-",  "\\_", "\\ ", "\\w", "\\W",
                                "\\s", "\\S", "\\d", "\\n",    "\\0",    "\\1",  "\\D", "\\<"};
const char *const kBracketItems[] = {
    "[:alpha:]", "[:digit:]", "[:alnum:]", "[:upper:]", "[:lower:]", "[:space:]", "[:punct:]", "[:xdigit:]",
    "[:ALPHA:]", "[:vowel:]", "[=e=]",     "[.a.]",     "[=\xC9=]",  "[.-.]",     "[=ab=]",    "a-e",
    "A-Z",       "0-9",       "x-z",       "\xE0-\xEF", "\xC0-\xDE", "\xE0-\xFF", "`-{",       "@-[",
    "a--",       "!--",       "[.a.]-c",   "Z-a",       "\x80-\xBF", "\\",        "\\w",       "."};

class Grammar {
public:
    Grammar(const uint8_t *data, std::size_t size) : p_(data), n_(size) {}

    std::string Pattern()
    {
        std::string out;
        alternatives(out, 0);
        return out;
    }

private:
    uint8_t byte() { return i_ < n_ ? p_[i_++] : 0; }
    template <std::size_t N> const char *pick(const char *const (&list)[N]) { return list[byte() % N]; }

    // Alternatives often begin with the same items.
    void alternatives(std::string &out, int depth)
    {
        const int branches = 1 + byte() % 3;
        std::vector<std::string> first;
        for (int b = 0; b < branches; ++b) {
            std::vector<std::string> branch;
            if (b > 0 && byte() % 2)
                branch.assign(first.begin(), first.begin() + byte() % (first.size() + 1));
            const int pieces = 1 + byte() % 4;
            for (int p = 0; p < pieces; ++p)
                item(branch.emplace_back(), depth);
            if (b > 0)
                out += '|';
            else
                first = branch;
            for (const std::string &part : branch)
                out += part;
        }
    }

    void item(std::string &out, int depth)
    {
        const uint8_t kind = byte();
        switch (kind % 12) {
        case 0:
        case 1:
        case 2:
        case 3:
            out += pick(kLiterals);
            break;
        case 4:
            out += '.';
            break;
        case 5:
        case 6: {
            const uint8_t form = byte();
            out += '[';
            if (form & 1)
                out += '^';
            if (form & 2)
                out += ']';
            for (int k = 0; k < 1 + (form >> 2) % 4; ++k)
                out += byte() % 2 ? pick(kBracketItems) : pick(kLiterals);
            if (form & 0x80)
                out += '-';
            out += ']';
            break;
        }
        case 7:
        case 8:
            if (depth < 3) {
                out += '(';
                alternatives(out, depth + 1);
                out += ')';
            } else {
                out += 'o';
            }
            break;
        case 9:
            out += pick(kEscapes);
            break;
        case 10: // anchors take no count, and stay outside groups
            if (depth == 0) {
                const char *const anchors[] = {"^", "$", "\\b", "\\B"};
                out += anchors[(kind >> 4) % 4];
                return;
            }
            out += 'u';
            break;
        default:
            out += "()";
            break;
        }
        const uint8_t count = byte();
        switch (count % 10) {
        case 0:
            out += '*';
            break;
        case 1:
            out += '+';
            break;
        case 2:
            out += '?';
            break;
        case 3:
            out += '{' + std::to_string(byte() % 6) + '}';
            break;
        case 4:
            out += '{' + std::to_string(byte() % 4) + ",}";
            break;
        case 5: {
            const int low = byte() % 4;
            out += '{' + std::to_string(low) + ',' + std::to_string(low + byte() % 5) + '}';
            break;
        }
        case 6:
            out += "{," + std::to_string(byte() % 5) + '}';
            break;
        default:
            break;
        }
    }

    const uint8_t *p_;
    std::size_t n_, i_ = 0;
};

std::vector<std::string> wordList(uint8_t seed)
{
    static const char letters[] =
        "aabcdeeefnnossttzAESZ\xE9\xC9\xDF\xFF\x9F\xE0\xC0\xE7\xC7\xB5\xD7\xF7\xAA\xBA"
        "\xE8\xEA\x9C\x8C\x9A\x8A\x9E\x8E\xA0\x80\xBF"
        "07-' _.\t\x0B[]\\";
    unsigned x = 777u + seed * 2654435761u;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 16) & 0x7FFF;
    };
    std::vector<std::string> words;
    for (int i = 0; i < 240; ++i) {
        std::string w;
        for (unsigned k = 0, len = 1 + next() % 9; k < len; ++k)
            w += letters[next() % (sizeof letters - 1)];
        words.push_back(vyr::AnsiLowerCase(w));
    }
    for (int i = 0; i < 6; ++i) {
        std::string w(150 + 20 * i, "aeb\xE9"[i % 4]);
        if (i % 2)
            w.back() = 'z';
        words.push_back(vyr::AnsiLowerCase(w));
    }
    return words;
}

std::string foldHigh(std::string p)
{
    for (char &c : p)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = static_cast<char>(vyr::AnsiLowerChar(static_cast<unsigned char>(c)));
    return p;
}

// Roughly: an anchor inside parentheses, outside brackets.
bool anchorInGroup(const std::string &p)
{
    int depth = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size() && depth > 0 && (p[i + 1] == 'b' || p[i + 1] == 'B'))
                return true;
            ++i;
        } else if (c == '[') {
            const std::size_t end = p.find(']', i + 2);
            if (end == std::string::npos)
                return false;
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if ((c == '^' || c == '$') && depth > 0) {
            return true;
        }
    }
    return false;
}

// What the C library makes of the three patterns: per field 0 compiled (or
// a placeholder), 1 refused; then per word 1 selected.
std::string cLibrary(const std::string (&patterns)[3], const std::vector<std::string> &words)
{
    std::string result(3 + words.size(), '\0');
    regex_t re[3];
    bool used[3] = {};
    bool all = true;
    for (int k = 0; k < 3; ++k) {
        if (patterns[k].empty() || patterns[k] == kFields[k].placeholder)
            continue;
        const std::string full = kFields[k].prefix + foldHigh(patterns[k]) + kFields[k].suffix;
        used[k] = regcomp(&re[k], full.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0;
        result[k] = used[k] ? 0 : 1;
        all = all && used[k];
    }
    for (std::size_t i = 0; all && i < words.size(); ++i) {
        bool selected = true;
        for (int k = 0; k < 3 && selected; ++k)
            if (used[k])
                selected = regexec(&re[k], words[i].c_str(), 0, nullptr, 0) == 0;
        result[3 + i] = selected;
    }
    for (int k = 0; k < 3; ++k)
        if (used[k])
            regfree(&re[k]);
    return result;
}

// The C library's side runs in a helper process, forked once and asked
// over a socket, which gets 3 s an input: past that it is ended (a new one
// starts for the next input) and the input counts as compared.
class CLibraryHelper {
public:
    ~CLibraryHelper() { stop(); }

    // Empty when the helper took too long or is gone.
    std::string Ask(const std::string (&patterns)[3], uint8_t seed, std::size_t wordCount)
    {
        if (pid_ <= 0 && !start())
            return {};
        std::string request(1, static_cast<char>(seed));
        for (const std::string &p : patterns) {
            const uint32_t size = static_cast<uint32_t>(p.size());
            request.append(reinterpret_cast<const char *>(&size), sizeof size);
            request += p;
        }
        if (!sendAll(socket_, request)) {
            stop();
            return {};
        }
        std::string result;
        const std::size_t want = 3 + wordCount;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        char buffer[4096];
        while (result.size() < want) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waitFor{socket_, POLLIN, 0};
            if (left.count() <= 0 || poll(&waitFor, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t got = recv(socket_, buffer, std::min(sizeof buffer, want - result.size()), 0);
            if (got <= 0)
                break;
            result.append(buffer, static_cast<std::size_t>(got));
        }
        if (result.size() != want) {
            stop();
            return {};
        }
        return result;
    }

private:
    bool start()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return false;
        pid_ = fork();
        if (pid_ < 0) {
            close(ends[0]);
            close(ends[1]);
            return false;
        }
        if (pid_ == 0) {
            close(ends[0]);
            serve(ends[1]);
            _exit(0);
        }
        close(ends[1]);
        socket_ = ends[0];
        return true;
    }

    void stop()
    {
        if (pid_ > 0) {
            close(socket_);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        socket_ = -1;
    }

    static bool sendAll(int fd, const std::string &data)
    {
        for (std::size_t done = 0; done < data.size();) {
            const ssize_t sent = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    static bool receiveAll(int fd, void *to, std::size_t size)
    {
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = recv(fd, static_cast<char *>(to) + done, size - done, 0);
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // In the helper: one request after the other until the socket closes.
    static void serve(int fd)
    {
        for (;;) {
            uint8_t seed = 0;
            if (!receiveAll(fd, &seed, 1))
                return;
            std::string patterns[3];
            for (std::string &p : patterns) {
                uint32_t size = 0;
                if (!receiveAll(fd, &size, sizeof size))
                    return;
                p.resize(size);
                if (size > 0 && !receiveAll(fd, p.data(), size))
                    return;
            }
            if (!sendAll(fd, cLibrary(patterns, wordList(seed))))
                return;
        }
    }

    pid_t pid_ = -1;
    int socket_ = -1;
};

// The filter's own refusals, of patterns the C library takes.
bool refusedOnPurpose(const std::string &error)
{
    for (const char *reason : {"too large", "count", "not supported", "before a digit", "without its \"(\""})
        if (error.find(reason) != std::string::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 400)
        return 0;
    const uint8_t mode = data[0];
    const std::vector<std::string> words = wordList(data[1]);
    std::string patterns[3] = {".", ".+", "."};
    const bool raw = mode & 0x80;
    if (raw) {
        std::string all(reinterpret_cast<const char *>(data) + 2, size - 2);
        all = all.substr(0, all.find('\0')); // the command line holds no zero byte
        std::size_t from = 0;
        for (int k = 0; k < 3 && from <= all.size(); ++k) {
            const std::size_t end = std::min(all.find('\x01', from), all.size());
            patterns[((mode >> 2) + k) % 3] = all.substr(from, end - from);
            from = end + 1;
        }
    } else {
        Grammar grammar(data + 2, size - 2);
        for (int k = 0; k < 3; ++k)
            if (mode % 4 == 3 || mode % 4 == k)
                patterns[k] = grammar.Pattern();
    }

    TFilterPattern filters[3];
    std::string errors[3];
    bool accepted = true;
    for (int k = 0; k < 3; ++k) {
        const bool ok = filters[k].Compile(patterns[k], kFields[k].placeholder, kFields[k].prefix,
                                           kFields[k].suffix, errors[k]);
        FUZZ_CHECK(ok || errors[k].rfind("invalid pattern \"", 0) == 0);
        accepted = accepted && ok;
    }
    if (!accepted && raw)
        return 0;
    if (raw && (anchorInGroup(patterns[0]) || anchorInGroup(patterns[1]) || anchorInGroup(patterns[2])))
        return 0;

    static CLibraryHelper helper;
    const std::string expected = helper.Ask(patterns, data[1], words.size());
    if (expected.empty())
        return 0;
    for (int k = 0; k < 3; ++k) {
        if (accepted)
            FUZZ_CHECK(expected[k] == 0); // the C library took it too
        else if (errors[k].size() && expected[k] == 0)
            FUZZ_CHECK(refusedOnPurpose(errors[k]));
    }
    if (!accepted)
        return 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const bool selected =
            filters[0].Matches(words[i]) && filters[1].Matches(words[i]) && filters[2].Matches(words[i]);
        if (selected != (expected[3 + i] != 0))
            std::fprintf(stderr, "word %zu \"%s\": filter %d, C library %d; patterns \"%s\" \"%s\" \"%s\"\n",
                         i, words[i].c_str(), selected, expected[3 + i], patterns[0].c_str(),
                         patterns[1].c_str(), patterns[2].c_str());
        FUZZ_CHECK(selected == (expected[3 + i] != 0));
    }
    return 0;
}
