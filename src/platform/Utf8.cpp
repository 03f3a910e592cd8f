/*
 * Walks UTF-8 text by character or by user-perceived cluster, and builds case mapping, comparison,
 * counting and cutting on those walks. DecodeChar is the base: it gives a malformed byte the
 * length 1, so the loops move forward whatever the bytes are. DisplayWidth and FitWidth both add
 * up the columns of NextCluster, so a measured width and a cut to that width agree. No state is
 * kept between calls.
 */
#include "platform/Utf8.h"

#include <algorithm>
#include <iterator>
#include <utf8proc.h>

namespace Utf8 {

namespace {

struct UpperPair {
    char32_t lower;
    char32_t upper;
};

// UpperChar searches this by halving, so the entries must stand in ascending order of lower.
constexpr UpperPair kUpperTable[] = {
#include "platform/UpperCaseTable.inc"
};

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

int CharColumns(char32_t cp) {
    const auto code = static_cast<utf8proc_int32_t>(cp);
    // A control is never printed raw (names are escaped); should one be, it takes room.
    if (utf8proc_category(code) == UTF8PROC_CATEGORY_CC) {
        return 1;
    }
    return utf8proc_charwidth(code);
}

struct Cluster {
    std::size_t nLength;
    int nColumns;
};

// The user-perceived character that starts at pos: a base with its combining marks, an emoji
// sequence joined by U+200D, a flag. Its columns are those of its characters added up, which
// is what a terminal without emoji joining shows and never less than one with it. U+FE0F asks
// for an emoji's picture, which most terminals draw two columns wide.
Cluster NextCluster(std::string_view text, std::size_t pos) {
    char32_t cp = 0;
    std::size_t length = 0;
    if (!DecodeChar(text, pos, cp, length)) {
        return {CharLength(text, pos), 1}; // shown as one replacement character
    }
    // Carries the break rules' memory from one pair to the next; without it a third flag letter
    // could not be told from the second, and two flags in a row would run together.
    utf8proc_int32_t state = 0;
    int nColumns = CharColumns(cp);
    bool bEmojiPicture = false;
    std::size_t end = pos + length;
    // An invalid byte ends the cluster just as the end of the text does, and becomes a cluster of
    // its own on the next call.
    for (char32_t next = 0; DecodeChar(text, end, next, length); end += length) {
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(cp),
                                             static_cast<utf8proc_int32_t>(next), &state)) {
            break;
        }
        nColumns += CharColumns(next);
        bEmojiPicture = bEmojiPicture || next == 0xFE0F;
        cp = next;
    }
    // U+2764 takes one column and U+FE0F none; the sum 1 is raised to 2 here.
    return {end - pos, bEmojiPicture ? std::max(nColumns, 2) : nColumns};
}

} // namespace

bool DecodeChar(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length) {
    if (pos >= text.size()) {
        length = 0;
        return false;
    }
    const auto b0 = static_cast<unsigned char>(text[pos]);
    // Set before the checks, so that every failure below makes the caller step over this one byte
    // only.
    length = 1;
    if (b0 < 0x80) {
        cp = b0;
        return true;
    }
    std::size_t need;
    char32_t value;
    char32_t minimum;
    // C0 and C1 are left out because they could only start overlong forms; F5 and above would pass
    // U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    // The last byte needed is at pos + need: a text of just E3 81 has need 2 and size 2, so it
    // fails here before anything is read past the end.
    if (pos + need >= text.size()) {
        return false;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(b)) {
            return false;
        }
        // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
        value = (value << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 AF gives 0x2F, below 0x800. Surrogates are not
    // characters in UTF-8 either.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    cp = value;
    length = need + 1;
    return true;
}

std::size_t CharLength(std::string_view text, std::size_t pos) {
    char32_t cp;
    std::size_t length;
    // The result can be ignored, since length is set on every path; cp may stay unset and is not
    // read.
    DecodeChar(text, pos, cp, length);
    return length;
}

// Encodes without checking: cp must be at most 0x10FFFF and no surrogate. U+00E9 becomes C3 A9.
void AppendChar(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t UpperChar(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') ? cp - ('a' - 'A') : cp;
    }
    const auto* end = std::end(kUpperTable);
    const auto* it = std::lower_bound(std::begin(kUpperTable), end, cp,
                                      [](const UpperPair& p, char32_t c) { return p.lower < c; });
    return (it != end && it->lower == cp) ? it->upper : cp;
}

std::string ToUpper(std::string_view text) {
    std::string out;
    // Only a first guess: an upper-case form may take more or fewer bytes than its lower-case one.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back((b >= 'a' && b <= 'z') ? static_cast<char>(b - ('a' - 'A'))
                                                 : static_cast<char>(b));
            ++pos;
            continue;
        }
        char32_t cp;
        std::size_t length;
        if (DecodeChar(text, pos, cp, length)) {
            AppendChar(out, UpperChar(cp));
        } else {
            out.push_back(static_cast<char>(b));
        }
        pos += length;
    }
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca;
        char32_t cb;
        std::size_t la;
        std::size_t lb;
        const bool va = DecodeChar(a, i, ca, la);
        const bool vb = DecodeChar(b, j, cb, lb);
        // An invalid byte matches only the same invalid byte, never a character.
        if (va != vb) {
            return false;
        }
        if (va) {
            if (UpperChar(ca) != UpperChar(cb)) {
                return false;
            }
        } else if (a[i] != b[j]) {
            return false;
        }
        // Characters that match may differ in length, so each side advances by its own.
        i += la;
        j += lb;
    }
    // Both texts must be used up; a mere prefix is not equal.
    return i == a.size() && j == b.size();
}

std::size_t CharCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
        ++count;
    }
    return count;
}

int DisplayWidth(std::string_view text) {
    int nColumns = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Cluster cluster = NextCluster(text, pos);
        nColumns += cluster.nColumns;
        pos += cluster.nLength;
    }
    return nColumns;
}

std::string FitWidth(std::string_view text, int nColumns) {
    int nUsed = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Cluster cluster = NextCluster(text, pos);
        // With 3 columns and two wide characters, the first fits (0 + 2) and the second does not
        // (2 + 2). A cluster of no width still fits once the columns are full.
        if (nUsed + cluster.nColumns > nColumns) {
            break;
        }
        nUsed += cluster.nColumns;
        pos += cluster.nLength;
    }
    return std::string(text.substr(0, pos));
}

// The result is a view into text, so it lives only as long as those bytes. With maxBytes 4 and two
// three-byte characters, 3 bytes are kept.
std::string_view TruncateBytes(std::string_view text, std::size_t maxBytes) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = CharLength(text, pos);
        if (pos + length > maxBytes) {
            break;
        }
        pos += length;
    }
    return text.substr(0, pos);
}

} // namespace Utf8
