/*
 * Keeps the pairs in one sorted vector, so a lookup is a binary search and an insertion moves the
 * later pairs up. Put and Get both rely on Find, whose index is either the match or the place that
 * keeps the order. Inserting or deleting a pair shifts the indexes behind it, so an index should
 * not be kept across such changes.
 */
#include "core/ListeAssoc.h"

#include <exception>

TListeAssoc::~TListeAssoc()
{
    Clear();
}

bool TListeAssoc::Find(const std::string &key, int &index) const
{
    // std::string compares as unsigned bytes, which is the key order we keep.
    int low = 0;
    // An empty list gives -1: the loop is skipped and the result is false with index 0.
    int high = static_cast<int>(pairs_.size()) - 1;
    bool found = false;
    while (high >= low) {
        const int middle = low + (high - low) / 2;
        const int cmp = pairs_[middle].key.compare(key);
        if (cmp < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (cmp == 0) {
                found = true;
                // high is now below low, so the loop ends with low on the match.
                low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TListeAssoc::Put(const std::string &key, const std::string &value)
{
    try {
        int index = 0;
        if (Find(key, index)) {
            pairs_[index].obj->value = value;
            return index;
        }
        // The pair is complete before the vector is touched, so running out of memory leaves the
        // list as it was.
        Pair pair{key, std::make_unique<TLstObj>(value)};
        pairs_.insert(pairs_.begin() + index, std::move(pair));
        return 0;
    } catch (...) {
        return -1;
    }
}

int TListeAssoc::Get(const std::string &key, std::string &value) const
{
    try {
        int index = 0;
        if (Find(key, index)) {
            value = pairs_[index].obj->value;
            return index;
        }
        value.clear();
        return -1;
    } catch (...) {
        value.clear();
        return -2;
    }
}

int TListeAssoc::GetAt(int index, std::string &key, std::string &value) const
{
    try {
        if (index < 0 || index >= Count()) {
            key.clear();
            value.clear();
            return -1;
        }
        key = pairs_[index].key;
        value = pairs_[index].obj->value;
        return 0;
    } catch (...) {
        key.clear();
        value.clear();
        return -2;
    }
}

int TListeAssoc::Delete(int index)
{
    if (index < 0 || index >= Count()) {
        return -1;
    }
    pairs_.erase(pairs_.begin() + index);
    return 0;
}

int TListeAssoc::Count() const
{
    return static_cast<int>(pairs_.size());
}

int TListeAssoc::Clear()
{
    while (!pairs_.empty()) {
        pairs_.pop_back();
    }
    return 0;
}

TListeAssoc &TListeAssoc::Assign(const TListeAssoc &other)
{
    if (&other == this) {
        return *this;
    }
    for (const Pair &pair : other.pairs_) {
        // A merge: {a=1, b=2} given {b=3, c=4} becomes {a=1, b=3, c=4}.
        Put(pair.key, pair.obj->value);
    }
    return *this;
}
