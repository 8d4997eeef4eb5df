// The string utilities and the ordered key-value list: cutting at a
// separator and joining again gives the text back; a replacement that
// cannot recreate its pattern leaves none behind; every replacement ends;
// the list answers like an ordered map in byte order.
//
// Input: pattern, replacement, separator, text (split at 0xFF bytes), then
// list operations: an operation byte, a key and a value.
#include "fuzz/FuzzCheck.h"

#include "core/ListeAssoc.h"
#include "core/StrUtils.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    vyrfuzz::Input in(data, size);
    const std::string pattern = in.Text(16);
    const std::string replacement = in.Text(16);
    const std::string separator = in.Text(8);
    const std::string text = in.Text(2048);

    std::vector<std::string> pieces;
    const int n = Split(text, pieces, separator);
    FUZZ_CHECK(n == static_cast<int>(pieces.size()) && n >= 1);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i)
        joined += (i ? separator : "") + pieces[i];
    FUZZ_CHECK(separator.empty() ? pieces[0] == text : joined == text);

    std::string once = text;
    const int replaced = Sub(pattern, replacement, once);
    FUZZ_CHECK(replaced == 0 || replaced == 1);
    FUZZ_CHECK(replaced == 1 || once == text);

    std::string all = text;
    const int count = GSub(pattern, replacement, all);
    FUZZ_CHECK(count >= 0);
    if (!pattern.empty() && replacement.size() < pattern.size() &&
        replacement.find(pattern) == std::string::npos)
        FUZZ_CHECK(all.find(pattern) == std::string::npos);
    if (count == 0)
        FUZZ_CHECK(all == text);

    TListeAssoc list;
    std::map<std::string, std::string> model;
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        const std::string key = in.Text(12);
        const std::string value = in.Text(12);
        std::string got;
        switch (op % 4) {
        case 0:
            FUZZ_CHECK(list.Put(key, value) >= 0);
            model[key] = value;
            break;
        case 1: {
            const int at = list.Get(key, got);
            auto it = model.find(key);
            FUZZ_CHECK((at >= 0) == (it != model.end()));
            FUZZ_CHECK(it == model.end() ? got.empty() : got == it->second);
            break;
        }
        case 2: {
            int index = -1;
            if (list.Find(key, index)) {
                FUZZ_CHECK(list.Delete(index) == 0);
                model.erase(key);
            } else {
                FUZZ_CHECK(model.count(key) == 0);
            }
            break;
        }
        default: {
            const int r = list.Delete(op);
            if (op < model.size()) {
                FUZZ_CHECK(r == 0);
                model.erase(std::next(model.begin(), op));
            } else {
                FUZZ_CHECK(r == -1);
            }
        }
        }
        FUZZ_CHECK(list.Count() == static_cast<int>(model.size()));
    }
    int i = 0;
    for (const auto &[k, v] : model) {
        std::string key, value;
        FUZZ_CHECK(list.GetAt(i++, key, value) == 0);
        FUZZ_CHECK(key == k && value == v);
    }
    return 0;
}
