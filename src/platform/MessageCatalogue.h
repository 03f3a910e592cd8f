#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A message catalogue as GNU msgfmt writes it (.mo): the translation of each source text.
// Read whole and checked once; a malformed file is refused, never half read.
class CMessageCatalogue {
public:
    CMessageCatalogue() = default;
    // The entries point into the file's bytes held here.
    CMessageCatalogue(const CMessageCatalogue&) = delete;
    CMessageCatalogue& operator=(const CMessageCatalogue&) = delete;

    // false, with the reason, when the file is missing, unreadable or malformed.
    bool Load(const std::string& strPath, std::string* pError = nullptr);
    bool LoadBytes(std::string bytes, std::string* pError = nullptr);

    // The translation of strSource, or nullptr where the catalogue has none. The header
    // entry (the empty source) is no translation.
    const char* Find(std::string_view strSource) const;
    std::size_t GetCount() const { return entries.size(); }

private:
    struct Entry {
        std::string_view source;
        const char* translation;
    };
    std::string strData;
    std::vector<Entry> entries; // by source, in byte order
};

// Makes catalogue the one Tr() reads (nullptr: the source texts). Set at start-up before any
// thread, through SetUiLanguage (UiLanguage.h).
void SetActiveCatalogue(std::unique_ptr<const CMessageCatalogue> catalogue);
