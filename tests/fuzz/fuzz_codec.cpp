// Windows-1252 <-> UTF-8: every byte string survives the round trip through
// UTF-8, and any bytes read as UTF-8 give exactly what a strict decoder
// says: one byte per character, '?' for a character without a byte and for
// every byte that starts no well-formed sequence.
#include "fuzz/FuzzCheck.h"

#include "platform/Codec1252.h"

namespace {

// Length of the well-formed sequence at s[i] (RFC 3629 ranges), 0 if none.
size_t WellFormedAt(const std::string &s, size_t i, char32_t &cp)
{
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = at(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

std::string Reference(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t len = WellFormedAt(s, i, cp);
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        const int byte = vyr::unicodeToCp1252(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
        i += len;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    const std::string utf8 = vyr::cp1252ToUtf8(bytes);
    FUZZ_CHECK(vyr::utf8ToCp1252(utf8) == bytes);
    FUZZ_CHECK(Reference(utf8) == bytes); // what we write is well-formed

    const std::string back = vyr::utf8ToCp1252(bytes);
    FUZZ_CHECK(back == Reference(bytes));
    FUZZ_CHECK(back.size() <= bytes.size());
    return 0;
}
