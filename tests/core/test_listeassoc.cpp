/*
 * Tests TListeAssoc, a list of key and value pairs kept sorted by key and reached either by key or
 * by index. The tests fill a list with Put(), then check the order, the indexes and the values
 * that come back. Those indexes link the methods: what Get() answers for a key is the position
 * that GetAt() and Delete() take.
 */
#include "core/ListeAssoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks the list by index, so the result shows the list's own order. It uses EXPECT because the
// ASSERT macros only work in functions that return void.
std::vector<std::string> keysOf(const TListeAssoc &list)
{
    std::vector<std::string> keys;
    for (int i = 0; i < list.Count(); ++i) {
        std::string key, value;
        EXPECT_EQ(list.GetAt(i, key, value), 0);
        keys.push_back(key);
    }
    return keys;
}

} // namespace

TEST(ListeAssoc, KeysKeepByteOrder)
{
    struct Case {
        const char *what;
        std::vector<std::string> put;
        std::vector<std::string> expected;
    };
    // Keys compare as unsigned bytes: "\x80" comes after "zz", where a signed comparison would put
    // it first.
    const Case cases[] = {
        {"upper case before lower case", {"a", "B"}, {"B", "a"}},
        {"digits and upper before lower", {"a", "Z9"}, {"Z9", "a"}},
        {"prefix before longer key", {"abc", "ab"}, {"ab", "abc"}},
        {"empty key sorts first", {"x", "", "A"}, {"", "A", "x"}},
        {"bytes above 0x7F after ASCII", {"\xE9t\xE9", "zz", "\x80"}, {"zz", "\x80", "\xE9t\xE9"}},
        {"reverse input ends sorted", {"e", "d", "c", "b", "a"}, {"a", "b", "c", "d", "e"}},
    };
    for (const Case &c : cases) {
        TListeAssoc list;
        for (const std::string &k : c.put) {
            list.Put(k, "v" + k);
        }
        EXPECT_EQ(keysOf(list), c.expected) << c.what;
    }
}

// An answer of 0 has two meanings, a new key or an existing key at index 0, so it cannot tell
// whether a pair was added.
TEST(ListeAssoc, PutReturnsZeroForNewKeyAndIndexForExisting)
{
    TListeAssoc list;
    for (const char *k : {"a", "b", "c", "d", "e"}) {
        EXPECT_EQ(list.Put(k, "1"), 0) << k;
    }
    EXPECT_EQ(list.Put("f", "1"), 0) << "a new key landing at index 5 still answers 0";
    EXPECT_EQ(list.Put("a", "2"), 0) << "existing key at index 0";
    EXPECT_EQ(list.Put("d", "2"), 3) << "existing key answers its index";
    EXPECT_EQ(list.Count(), 6);

    std::string value;
    EXPECT_EQ(list.Get("d", value), 3);
    EXPECT_EQ(value, "2");
}

TEST(ListeAssoc, PutReplacesValueKeepingOnePair)
{
    TListeAssoc list;
    list.Put("rst", "599");
    list.Put("rst", "579");
    EXPECT_EQ(list.Count(), 1);
    std::string value;
    EXPECT_EQ(list.Get("rst", value), 0);
    EXPECT_EQ(value, "579");
}

TEST(ListeAssoc, AbsentAndOutOfRangeAnswersEmptyTheOutputs)
{
    TListeAssoc list;
    list.Put("k", "v");
    // Filled beforehand to prove that a failed call empties its outputs and does not just leave
    // them alone.
    std::string key = "stale", value = "stale";
    EXPECT_EQ(list.Get("K", value), -1) << "keys are case-sensitive";
    EXPECT_EQ(value, "");

    // With one pair in the list, 1 is the first index past the end. The last value is the smallest
    // int, written as a difference because 2147483648 does not fit an int.
    for (int index : {-1, 1, 1000, -2147483647 - 1}) {
        key = "stale";
        value = "stale";
        EXPECT_EQ(list.GetAt(index, key, value), -1) << index;
        EXPECT_EQ(key, "") << index;
        EXPECT_EQ(value, "") << index;
        EXPECT_EQ(list.Delete(index), -1) << index;
    }
    EXPECT_EQ(list.Count(), 1);
}

// On a miss the index is where the key would have to go: "e" falls between "d" at 1 and "f" at 2
// and gives 2, while "g" gives 3, the count.
TEST(ListeAssoc, FindGivesInsertionPoint)
{
    TListeAssoc list;
    for (const char *k : {"b", "d", "f"}) {
        list.Put(k, "");
    }
    struct Case {
        const char *key;
        bool found;
        int index;
    };
    const Case cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"d", true, 1},
                          {"e", false, 2}, {"f", true, 2}, {"g", false, 3}, {"", false, 0}};
    for (const Case &c : cases) {
        int index = -99;
        EXPECT_EQ(list.Find(c.key, index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    TListeAssoc empty;
    int index = -99;
    EXPECT_FALSE(empty.Find("x", index));
    EXPECT_EQ(index, 0);
}

TEST(ListeAssoc, GetIndexServesDelete)
{
    TListeAssoc list;
    for (const char *k : {"c", "a", "b"}) {
        list.Put(k, k);
    }
    std::string value;
    // Sorted, the keys are a, b, c, so this is 1. The index holds only until the list changes.
    const int index = list.Get("b", value);
    ASSERT_GE(index, 0);
    EXPECT_EQ(list.Delete(index), 0);
    EXPECT_EQ(keysOf(list), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(list.Clear(), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Clear(), 0) << "clearing an empty list is fine";
}

TEST(ListeAssoc, AssignPutsPairsAndKeepsOwnKeys)
{
    TListeAssoc source, target;
    source.Put("call", "F1ABC");
    source.Put("name", "JO");
    target.Put("name", "old");
    target.Put("qth", "PARIS");

    target.Assign(source);
    EXPECT_EQ(keysOf(target), (std::vector<std::string>{"call", "name", "qth"}));
    std::string value;
    target.Get("name", value);
    EXPECT_EQ(value, "JO");
    EXPECT_EQ(source.Count(), 2) << "the source is untouched";

    target.Assign(target);
    EXPECT_EQ(target.Count(), 3) << "self-assignment changes nothing";
}

TEST(ListeAssoc, ManyKeysStaySortedAndFindable)
{
    TListeAssoc list;
    // A fixed permutation of 0..999 so inserts land everywhere.
    for (int i = 0; i < 1000; ++i) {
        // 7919 shares no factor with 1000, so each number from 0 to 999 comes up once: 0, 919, 838
        // and so on.
        const int n = (i * 7919) % 1000;
        list.Put(std::to_string(n), std::to_string(n * 2));
    }
    ASSERT_EQ(list.Count(), 1000);
    std::string previous;
    for (int i = 0; i < list.Count(); ++i) {
        std::string key, value;
        list.GetAt(i, key, value);
        if (i > 0) {
            // Keys are ordered as text, so "10" stands before "2". The strict comparison also
            // rules out duplicates.
            EXPECT_LT(previous, key);
        }
        EXPECT_EQ(value, std::to_string(std::stoi(key) * 2));
        std::string got;
        EXPECT_EQ(list.Get(key, got), i);
        previous = key;
    }
}
