#pragma once

#include <string>
#include <vector>

// Recently used texts, oldest first (index 0), newest last.
class CHistoryList {
public:
    // n <= 0 is refused; a longer list is not shortened.
    bool SetMaxCount(int n);
    int GetMaxCount() const { return nMaxCount; }

    std::string GetAt(int i) const { return entries.at(static_cast<std::size_t>(i)); }
    int GetSize() const { return static_cast<int>(entries.size()); }
    int GetCount() const { return GetSize(); }

    // Drops the oldest entry when full, then appends text; returns its index.
    int Push(const std::string& text);

    // Index of the first entry equal to text without regard to letter case, or -1. With bAdd
    // a found entry moves to the newest end in its stored case, and a new text is pushed.
    int Lookup(const std::string& text, bool bAdd);

    void RemoveAll() { entries.clear(); }
    const std::vector<std::string>& GetEntries() const { return entries; }

private:
    std::vector<std::string> entries;
    int nMaxCount = 1;
};
