/*
 * Splits an INI text into raw lines grouped by section, answers lookups from those lines and joins
 * them into text again. Parse fills the sections and an index of upper-cased names; a lookup finds
 * the section through the index, then parses its lines one by one until a key matches. Values stay
 * encoded in the lines: DecodeValue runs on reading, EncodeValue on writing, and the two must stay
 * inverse. The free functions at the end load the file anew on each call, and the writing ones
 * save it as well.
 */
#include "model/IniFile.h"

#include "platform/AtomicFile.h"

#include <climits>
#include <limits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The carriage return is dropped only at the end, where a line end can leave one; at the front it
// counts as text. The result is a view into the caller's characters and lives no longer than they
// do.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Works on a to z alone, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// unchanged and must match exactly in a name.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = AsciiUpper(c);
    }
    return upper;
}

bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// The section name of a header line "[name]", or false when the line is no header.
bool ParseHeader(std::string_view line, std::string_view& name) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') {
        return false;
    }
    line.remove_prefix(1);
    // Text after the first bracket is ignored, so "[ Data ] x" names the section "Data". Without a
    // closing bracket the rest of the line is the name.
    const auto close = line.find(']');
    name = TrimBlanks(close == std::string_view::npos ? line : line.substr(0, close));
    return true;
}

// The key and the raw value of a "key=value" line; comment lines and lines without "=" are
// no key lines.
bool ParseKeyLine(std::string_view line, std::string_view& key, std::string_view& raw) {
    // The trimmed copy only serves the test for a comment, so a semicolon after leading blanks
    // still marks one. The views handed out point into the caller's line.
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';') {
        return false;
    }
    // The first equals sign divides the line, so a value may hold more of them: "a=b=c" gives the
    // key "a" and the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = TrimBlanks(line.substr(0, eq));
    // Blanks around the value are left in; DecodeValue takes them off.
    raw = line.substr(eq + 1);
    return true;
}

// True for whatever DecodeValue would alter in a plain value, and for control bytes, of which a
// line feed would split the line. A change to what DecodeValue strips needs the same change here,
// or values stop reading back as written.
bool NeedsEscape(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    if (value.substr(0, CIniFile::ESCAPE_MARKER.size()) == CIniFile::ESCAPE_MARKER) {
        return true;
    }
    if (IsBlank(value.front()) || IsBlank(value.back())) {
        return true;
    }
    // A lone quote character is not a pair and stays plain, which is why the size must be at least
    // 2.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        return true;
    }
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast keeps UTF-8 text out of the escaped form.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

FsResult CIniFile::Load(const std::string& path) {
    const FsResultOr<std::string> text = ReadWholeFile(path);
    // On a failure other than a missing file this returns before Parse, so the object keeps its
    // former contents.
    if (!text && !IsMissingFile(text.Result())) {
        return text.Result();
    }
    Parse(text ? *text : std::string());
    return FsResult::Success();
}

void CIniFile::Parse(std::string_view text) {
    strByteOrderMark.clear();
    prelude.clear();
    sections.clear();
    sectionIndex.clear();
    // A byte order mark some editors put in front would otherwise join the first header.
    // Only one is skipped, as a further one is no mark but text of the first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        strByteOrderMark = kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // For a last line without a line feed, end is the text's size, so pos passes it and the
        // loop stops. A text that ends in a line feed yields no extra empty line.
        pos = end + 1;

        std::string_view name;
        if (ParseHeader(line, name)) {
            Section section;
            section.strName = std::string(name);
            section.strHeader = std::string(line);
            // The size is taken before the section is appended, so it is the new section's index.
            // emplace leaves an existing entry alone: with "[A]" and later "[a]", lookups keep
            // reaching the first, while the second stays in the list and is written back.
            sectionIndex.emplace(AsciiUpper(name), sections.size());
            sections.push_back(std::move(section));
        } else if (sections.empty()) {
            prelude.emplace_back(line);
        } else {
            sections.back().lines.emplace_back(line);
        }
    }
}

// Every line gets a line feed, so a last line that had none gains one, and CRLF ends come out as
// LF.
std::string CIniFile::GetText() const {
    std::string text = strByteOrderMark;
    for (const auto& line : prelude) {
        text += line;
        text += '\n';
    }
    for (const auto& section : sections) {
        text += section.strHeader;
        text += '\n';
        for (const auto& line : section.lines) {
            text += line;
            text += '\n';
        }
    }
    return text;
}

FsResult CIniFile::Save(const std::string& path) const {
    return WriteFileAtomically(path, GetText());
}

// The pointer goes into the sections vector, so adding a section or parsing again can leave it
// dangling.
const CIniFile::Section* CIniFile::FindSection(std::string_view section) const {
    const auto it = sectionIndex.find(AsciiUpper(section));
    return it == sectionIndex.end() ? nullptr : &sections[it->second];
}

CIniFile::Section& CIniFile::FindOrAddSection(std::string_view section) {
    const auto it = sectionIndex.find(AsciiUpper(section));
    if (it != sectionIndex.end()) {
        return sections[it->second];
    }
    Section added;
    added.strName = std::string(section);
    added.strHeader = "[" + added.strName + "]";
    // The index entry must be made before the push, while the size still equals the new section's
    // position. The returned reference holds only until another section is added.
    sectionIndex.emplace(AsciiUpper(section), sections.size());
    sections.push_back(std::move(added));
    return sections.back();
}

long CIniFile::FindKey(const Section& section, std::string_view key) {
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
        std::string_view lineKey;
        std::string_view raw;
        // Each search parses the lines afresh, so there is no key index to keep in step when a
        // line is inserted or changed.
        if (ParseKeyLine(section.lines[i], lineKey, raw) && EqualAsciiNoCase(lineKey, key)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Gives the whole "key=value" line, not just the value; the caller parses it again. The pointer is
// good only until the contents change.
const std::string* CIniFile::FindRaw(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return nullptr;
    }
    const long index = FindKey(*found, key);
    return index < 0 ? nullptr : &found->lines[static_cast<std::size_t>(index)];
}

bool CIniFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::vector<std::string> CIniFile::GetSectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections.size());
    // Sections whose names are equal are each listed, although a lookup reaches only the first of
    // them.
    for (const auto& section : sections) {
        names.push_back(section.strName);
    }
    return names;
}

std::vector<std::string> CIniFile::GetKeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return names;
    }
    for (const auto& line : found->lines) {
        std::string_view key;
        std::string_view raw;
        if (ParseKeyLine(line, key, raw)) {
            names.emplace_back(key);
        }
    }
    return names;
}

bool CIniFile::HasKey(std::string_view section, std::string_view key) const {
    return FindRaw(section, key) != nullptr;
}

std::string CIniFile::GetSettingString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const {
    const std::string* line = FindRaw(section, key);
    if (line == nullptr) {
        return std::string(defaultValue);
    }
    std::string_view lineKey;
    std::string_view raw;
    // The result needs no check, as FindKey accepted this same line through ParseKeyLine. A key
    // with nothing after its equals sign gives an empty string, not the default.
    ParseKeyLine(*line, lineKey, raw);
    return DecodeValue(raw);
}

std::int64_t CIniFile::GetSettingInt64(std::string_view section, std::string_view key,
                                       std::int64_t defaultValue) const {
    // The default stands for a missing key only. A key that is there without a number, as in
    // "n=abc", gives 0.
    if (!HasKey(section, key)) {
        return defaultValue;
    }
    return ParseLeadingInt(GetSettingString(section, key, ""));
}

int CIniFile::GetSettingInt(std::string_view section, std::string_view key,
                            int defaultValue) const {
    const std::int64_t value = GetSettingInt64(section, key, defaultValue);
    // Clamps instead of cutting off high bits: a stored 3000000000 reads as 2147483647.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

void CIniFile::WriteSettingString(std::string_view section, std::string_view key,
                                  std::string_view value) {
    Section& target = FindOrAddSection(section);
    const long index = FindKey(target, key);
    const std::string encoded = EncodeValue(value);
    if (index >= 0) {
        // Keep the key as it is spelt in the file; only the value changes.
        std::string& line = target.lines[static_cast<std::size_t>(index)];
        std::string_view lineKey;
        std::string_view raw;
        ParseKeyLine(line, lineKey, raw);
        // The new line is built in full before it is assigned, which matters because lineKey
        // points into the old one. Blanks around the key go: "  Name = old" becomes "Name=new".
        line = std::string(lineKey) + "=" + encoded;
        return;
    }
    // After the last line that is not blank, so blank lines stay in front of the next header.
    std::size_t at = target.lines.size();
    // With the lines "a=1", "", "" the position goes from 3 to 1, so the new key lands right below
    // "a=1". In a section of blank lines only it reaches 0, directly under the header.
    while (at > 0 && TrimBlanks(target.lines[at - 1]).empty()) {
        --at;
    }
    target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(at),
                        std::string(key) + "=" + encoded);
}

void CIniFile::WriteSettingInt(std::string_view section, std::string_view key, int value) {
    WriteSettingString(section, key, std::to_string(value));
}

void CIniFile::WriteSettingInt64(std::string_view section, std::string_view key,
                                 std::int64_t value) {
    WriteSettingString(section, key, std::to_string(value));
}

// A plain value keeps its backslashes single, as decoding leaves them alone without the marker. In
// the escaped form a blank, "a", a tab and "b" become "|esc| a\tb" with the double quotes
// included; those quotes shield blanks at the end from the trim on reading.
std::string CIniFile::EncodeValue(std::string_view value) {
    if (!NeedsEscape(value)) {
        return std::string(value);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded = "\"";
    encoded += ESCAPE_MARKER;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            encoded += "\\\\";
            break;
        case '\n':
            encoded += "\\n";
            break;
        case '\r':
            encoded += "\\r";
            break;
        case '\t':
            encoded += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                encoded += "\\x";
                // The high half comes first, always as two digits: byte 0x1F is written as \x1F.
                encoded += kHex[byte >> 4];
                encoded += kHex[byte & 0x0F];
            } else {
                encoded += c;
            }
        }
    }
    encoded += '"';
    return encoded;
}

std::string CIniFile::DecodeValue(std::string_view raw) {
    std::string_view value = TrimBlanks(raw);
    // The quotes must come off before the marker is looked for, since EncodeValue puts the marker
    // inside them. Just one pair is removed, so quotes nested within it stay.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        value = value.substr(1, value.size() - 2);
    }
    if (value.substr(0, ESCAPE_MARKER.size()) != ESCAPE_MARKER) {
        return std::string(value);
    }
    value.remove_prefix(ESCAPE_MARKER.size());
    std::string decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash that ends the text has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= value.size()) {
            decoded += c;
            continue;
        }
        const char next = value[i + 1];
        switch (next) {
        case '\\':
            decoded += '\\';
            ++i;
            break;
        case 'n':
            decoded += '\n';
            ++i;
            break;
        case 'r':
            decoded += '\r';
            ++i;
            break;
        case 't':
            decoded += '\t';
            ++i;
            break;
        case 'x':
            // Both digits must lie inside the text, at i + 2 and i + 3. If either is missing or
            // not hexadecimal, only the backslash is copied here and the following characters pass
            // as ordinary text.
            if (i + 3 < value.size() && HexDigit(value[i + 2]) >= 0 &&
                HexDigit(value[i + 3]) >= 0) {
                decoded += static_cast<char>(HexDigit(value[i + 2]) * 16 + HexDigit(value[i + 3]));
                i += 3;
            } else {
                decoded += c;
            }
            break;
        default:
            // Not one of ours (a hand edit): keep the backslash as it stands.
            decoded += c;
        }
    }
    return decoded;
}

std::int64_t CIniFile::ParseLeadingInt(std::string_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the negative side, which holds one value more.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, so the sum cannot overflow. Division rounds towards zero: at
        // -922337203685477580 a digit 8 gives an equal bound and still fits, landing on the
        // minimum, while a digit 9 gives a bound ending in 579 and saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            value = kMin;
            // Goes on through the remaining digits; value stays at the minimum, and so below the
            // bound, for each of them.
            continue;
        }
        if (!saturated) {
            value = value * 10 - digit;
        }
    }
    if (negative) {
        return value;
    }
    // The minimum has no positive counterpart, so negating it would overflow. An unsigned
    // 9223372036854775808 or more therefore gives the maximum, one less.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

namespace {

CIniFile LoadOrEmpty(const std::string& path) {
    CIniFile file;
    // The result is dropped on purpose of the return type: a file that cannot be read leaves the
    // object empty, and the reader then gets the default.
    file.Load(path);
    return file;
}

template <typename Change> FsResult ChangeFile(const std::string& path, Change change) {
    CIniFile file;
    // Stops before the change when an existing file cannot be read; saving from an empty object
    // would replace it with a file of one key. A missing file loads as empty and is created by the
    // save.
    if (FsResult loaded = file.Load(path); !loaded) {
        return loaded;
    }
    change(file);
    return file.Save(path);
}

} // namespace

int GetSettingInt(const std::string& path, std::string_view section, std::string_view key,
                  int defaultValue) {
    return LoadOrEmpty(path).GetSettingInt(section, key, defaultValue);
}

std::int64_t GetSettingInt64(const std::string& path, std::string_view section,
                             std::string_view key, std::int64_t defaultValue) {
    return LoadOrEmpty(path).GetSettingInt64(section, key, defaultValue);
}

std::string GetSettingString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue) {
    return LoadOrEmpty(path).GetSettingString(section, key, defaultValue);
}

FsResult WriteSettingInt(const std::string& path, std::string_view section, std::string_view key,
                         int value) {
    // The lambda may capture by reference because ChangeFile calls it before returning. Each call
    // reads and rewrites the whole file, so several changes are cheaper on one CIniFile with a
    // single Save.
    return ChangeFile(path, [&](CIniFile& file) { file.WriteSettingInt(section, key, value); });
}

FsResult WriteSettingInt64(const std::string& path, std::string_view section, std::string_view key,
                           std::int64_t value) {
    return ChangeFile(path, [&](CIniFile& file) { file.WriteSettingInt64(section, key, value); });
}

FsResult WriteSettingString(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value) {
    return ChangeFile(path, [&](CIniFile& file) { file.WriteSettingString(section, key, value); });
}
