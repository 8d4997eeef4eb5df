// Function keys F1..F12 and the memories Z1..Z11 they play: the two
// parallel tables of the settings and the rules of assigning a key from a
// memory's key box. Plain logic over an interface to the boxes; GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The eleven key boxes beside the memories, as the assignment sees them.
class IMemoryKeyBoxes {
public:
    virtual ~IMemoryKeyBoxes() = default;
    // Box of memory index i (0..10): selected item (0 = "...", k = Fk) and its text.
    virtual int Selected(int i) const = 0;
    virtual std::string Text(int i) const = 0;
    // Selects item k of box i, without running the assignment again.
    virtual void Select(int i, int item) = 0;
};

class TFunctionKeys {
public:
    static constexpr int kMemories = 11;

    // names: "...", "F1".."F12"; memories parallel: "0", then "Z1".."Z11" or "0".
    std::vector<std::string> names, memories;
    bool changed = false; // a box changed since loading

    void Load(const std::vector<std::string> &keyNames, const std::vector<std::string> &keyMemories);

    // Index of the first entry of memories equal to memory ("Z3"), -1 when
    // none; key := "..." when the index is 0 or below, else its key name.
    int KeyOfMemory(std::string &key, const std::string &memory) const;
    // Index of key in names, -1 when unknown; memory := what it plays, or "0".
    int MemoryOfKey(std::string &memory, const std::string &key) const;

    // The box of memory i (0..10) now shows key: updates the tables. A key
    // that plays another memory asks confirm first (true = OK); Cancel puts
    // the box back. Returns 1 for OK, 2 for Cancel when asked, else 0.
    int AssignFunctionKey(const std::string &key, int i, IMemoryKeyBoxes &boxes,
                          const std::function<bool()> &confirm);

    // Memory indexes (0..10) whose box shows key ("F5"), in order.
    static std::vector<int> MemoriesForKey(const std::string &key, const IMemoryKeyBoxes &boxes);
};
