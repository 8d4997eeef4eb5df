/*
 * Keeps key names and the memories they play as two lists matched by index, with entry 0 standing
 * for no key. Both lookups go through find, which ignores case and returns the first match.
 * AssignFunctionKey uses them to get the memory's old key and what the chosen key plays now, then
 * changes the memory list and, where needed, the boxes. Load has to fill both lists first.
 */
#include "mainwin/FunctionKeys.h"

#include <algorithm>
#include <cctype>

namespace {

bool sameText(const std::string &a, const std::string &b)
{
    // The casts are needed because std::tolower is undefined for negative char values other than
    // EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int find(const std::vector<std::string> &list, const std::string &text)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (sameText(list[i], text))
            return static_cast<int>(i);
    return -1;
}

} // namespace

void TFunctionKeys::Load(const std::vector<std::string> &keyNames, const std::vector<std::string> &keyMemories)
{
    names = keyNames;
    memories = keyMemories;
    changed = false;
}

int TFunctionKeys::KeyOfMemory(std::string &key, const std::string &memory) const
{
    const int index = find(memories, memory);
    key = index <= 0 || index >= static_cast<int>(names.size()) ? std::string("...") : names[index];
    return index;
}

int TFunctionKeys::MemoryOfKey(std::string &memory, const std::string &key) const
{
    const int index = find(names, key);
    memory = index < 0 || index >= static_cast<int>(memories.size()) ? std::string("0") : memories[index];
    return index;
}

int TFunctionKeys::AssignFunctionKey(const std::string &key, int i, IMemoryKeyBoxes &boxes,
                                     const std::function<bool()> &confirm)
{
    const std::string m = "Z" + std::to_string(i + 1);
    std::string oldKey;
    const int old = KeyOfMemory(oldKey, m);
    const auto set = [this](int index, const std::string &value) {
        if (index >= 0 && index < static_cast<int>(memories.size()))
            memories[index] = value;
    };
    if (boxes.Selected(i) > 0) {
        std::string other;
        const int now = MemoryOfKey(other, key);
        if (now <= 0)
            return 0; // not a key name: nothing changes
        // A key already playing this very memory (a file may name it twice)
        // is no other memory: no question.
        if (other != "0" && !sameText(other, m)) {
            // Neither table has been touched yet, so a refusal only has to put the box back.
            if (!confirm()) {
                // The box shows its former key again, "..." when it had none.
                boxes.Select(i, std::max(old, 0));
                return 2;
            }
            // Say F5 plays Z2 and the box of Z3 goes from F7 to F5: now is 5 and old is 7. F5 gets
            // "Z3", F7 gets "0" and the box of Z2 returns to "...".
            for (int j = 0; j < kMemories; ++j)
                if (j != i && boxes.Text(j) == key)
                    boxes.Select(j, 0);
            set(now, m);
            if (old >= 0 && old != now)
                set(old, "0");
            return 1;
        }
        set(now, m);
        // Choosing the key the memory already has makes old equal to now; clearing it then would
        // wipe the entry just written.
        if (old >= 0 && old != now)
            set(old, "0");
        return 0;
    }
    if (old >= 0)
        set(old, "0");
    return 0;
}

std::vector<int> TFunctionKeys::MemoriesForKey(const std::string &key, const IMemoryKeyBoxes &boxes)
{
    std::vector<int> out;
    for (int i = 0; i < kMemories; ++i)
        if (boxes.Text(i) == key)
            out.push_back(i);
    return out;
}
