/*
 * Keeps recent texts in a vector from oldest to newest, with Lookup refreshing an entry through
 * Push.
 */
#include "model/HistoryList.h"

#include "platform/Utf8.h"

bool CHistoryList::SetMaxCount(int n) {
    if (n <= 0) {
        return false;
    }
    nMaxCount = n;
    return true;
}

int CHistoryList::Push(const std::string& text) {
    if (static_cast<int>(entries.size()) >= nMaxCount && !entries.empty()) {
        entries.erase(entries.begin());
    }
    entries.push_back(text);
    return static_cast<int>(entries.size()) - 1;
}

int CHistoryList::Lookup(const std::string& text, bool bAdd) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (Utf8::EqualNoCase(entries[i], text)) {
            if (bAdd) {
                std::string stored = std::move(entries[i]);
                // Erasing first makes room, so Push drops nothing from a list within its limit: a,
                // b, c with limit 3 becomes a, c, b. The result is 1, where b was found, not its
                // new index 2.
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                Push(stored);
            }
            return static_cast<int>(i);
        }
    }
    if (bAdd) {
        Push(text);
    }
    return -1;
}
