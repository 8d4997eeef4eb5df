// A small ordered map from a key text to a value text. Keys stay sorted by
// byte value (case-sensitive, a prefix before the longer text) and are found
// by binary search. It holds the message texts, the keyer's macro variables,
// the generator's named configurations and the decoder's pattern table.
//
// No operation throws: failures come back as negative result codes. There is
// no lock; an owner shared between threads fills it before readers start.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The value of one pair.
class TLstObj {
public:
    explicit TLstObj(const std::string &value) : value(value) {}

    std::string value;
};

class TListeAssoc {
public:
    TListeAssoc() = default;
    ~TListeAssoc();
    TListeAssoc(const TListeAssoc &) = delete;
    TListeAssoc &operator=(const TListeAssoc &) = delete;

    // Existing key: new value, returns its index. New key: inserted in key
    // order, returns 0 wherever it lands. -1 when memory ran out.
    int Put(const std::string &key, const std::string &value);
    // The key's index and its value; -1 and an empty value when absent;
    // -2 on an internal failure.
    int Get(const std::string &key, std::string &value) const;
    // 0 with the pair at index (key order); -1 and both emptied when index is
    // out of range; -2 on an internal failure.
    int GetAt(int index, std::string &key, std::string &value) const;
    // 0 after removing the pair at index; -1 when index is out of range.
    int Delete(int index);
    int Count() const;
    // 0 after removing every pair (last first).
    int Clear();
    // True with the key's index, or false with the index where it would go.
    bool Find(const std::string &key, int &index) const;
    // Puts every pair of other into this list; this list's own other keys
    // stay. Assigning a list to itself does nothing.
    TListeAssoc &Assign(const TListeAssoc &other);

private:
    struct Pair {
        std::string key;
        std::unique_ptr<TLstObj> obj;
    };
    std::vector<Pair> pairs_;
};
