#pragma once

#include "platform/FsResult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An INI text file held in memory line by line, so that writing changes only what it must.
//
// Reading: a byte order mark at the start is skipped (and written back); a missing section or key
// gives the default; a text value loses the blanks around it and one pair of enclosing quotes
// (single or double); an integer is the signed decimal number at the start of the text, 0 when
// there is none. Section and key names compare without regard to ASCII letter case; of two equal
// names the first counts.
//
// Writing: an existing key is changed in place, a new key goes at the end of its section and
// a new section at the end of the file. Nothing is ever deleted.
//
// A value that would not read back exactly (a line break or other control byte, blanks at
// either end, enclosing quotes, or the escape marker at its start) is written in an escaped
// form that begins with the marker. Every other value is written byte for byte.
class CIniFile {
public:
    // The escaped form: "|esc|" + the text with backslash escapes, inside double quotes.
    static constexpr std::string_view ESCAPE_MARKER = "|esc|";

    CIniFile() = default;

    // Replaces the contents with the text of a file. A missing file is an empty one and is
    // no error; any other failure says why.
    FsResult Load(const std::string& path);

    // Replaces the contents with text (LF or CRLF line ends).
    void Parse(std::string_view text);

    // The whole file as text, LF line ends.
    std::string GetText() const;

    // Writes the whole text into a temporary file beside path, flushes it to the disk and
    // renames it over path, so path holds either the old or the new file, never a part.
    FsResult Save(const std::string& path) const;

    bool HasKey(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;

    // The names of every section in file order, and the keys of a section as the lookup finds
    // it; so a count in the file can be checked against what the file actually holds.
    std::vector<std::string> GetSectionNames() const;
    std::vector<std::string> GetKeyNames(std::string_view section) const;

    std::string GetSettingString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const;
    int GetSettingInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::int64_t GetSettingInt64(std::string_view section, std::string_view key,
                                 std::int64_t defaultValue) const;

    void WriteSettingString(std::string_view section, std::string_view key, std::string_view value);
    void WriteSettingInt(std::string_view section, std::string_view key, int value);
    void WriteSettingInt64(std::string_view section, std::string_view key, std::int64_t value);

    // The value as it will stand in the file, and the text it reads back as.
    static std::string EncodeValue(std::string_view value);
    static std::string DecodeValue(std::string_view raw);

    // The leading signed decimal number of a text, 0 when there is none; saturates.
    static std::int64_t ParseLeadingInt(std::string_view text);

private:
    struct Section {
        std::string strName;
        std::string strHeader; // the header line as it stands in the file
        // The lines after the header up to the next header, as they stand in the file.
        std::vector<std::string> lines;
    };

    const Section* FindSection(std::string_view section) const;
    Section& FindOrAddSection(std::string_view section);
    // Index of the key's line in the section, or -1.
    static long FindKey(const Section& section, std::string_view key);
    const std::string* FindRaw(std::string_view section, std::string_view key) const;

    // The byte order mark skipped in front of the text; written back, so that a line hidden
    // behind a second mark stays hidden after a save.
    std::string strByteOrderMark;
    // Lines before the first section header; kept, never reached by a lookup.
    std::vector<std::string> prelude;
    std::vector<Section> sections;
    // Upper-cased section name to its first index in sections.
    std::unordered_map<std::string, std::size_t> sectionIndex;
};

// The same four operations on a file on disk, each a whole read, change and atomic write.
int GetSettingInt(const std::string& path, std::string_view section, std::string_view key,
                  int defaultValue);
std::int64_t GetSettingInt64(const std::string& path, std::string_view section,
                             std::string_view key, std::int64_t defaultValue);
std::string GetSettingString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue);
FsResult WriteSettingInt(const std::string& path, std::string_view section, std::string_view key,
                         int value);
FsResult WriteSettingInt64(const std::string& path, std::string_view section, std::string_view key,
                           std::int64_t value);
FsResult WriteSettingString(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value);
