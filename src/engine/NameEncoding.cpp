#include "engine/NameEncoding.h"

#include "platform/Utf8.h"

#include <vector>

namespace {

constexpr char32_t kQuote = 0x201B;
constexpr char32_t kLastDot = 0xFF0E;
constexpr char32_t kLastSpace = 0x2420;
constexpr char32_t kControlPictures = 0x2400; // + the control character

struct Lookalike {
    char32_t plain;
    char32_t wide;
};

constexpr Lookalike kWide[] = {
    {':', 0xFF1A}, {'"', 0xFF02}, {'*', 0xFF0A}, {'?', 0xFF1F},
    {'<', 0xFF1C}, {'>', 0xFF1E}, {'|', 0xFF5C}, {'\\', 0xFF3C},
};

// One character of a name: a code point, or a byte that is not UTF-8.
struct Char {
    char32_t cp = 0;
    bool bValid = false;
    std::string_view bytes;
};

std::vector<Char> Split(std::string_view name) {
    std::vector<Char> chars;
    chars.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        Char c;
        std::size_t length = 0;
        c.bValid = Utf8::DecodeChar(name, pos, c.cp, length);
        if (!c.bValid || length == 0) {
            length = 1;
        }
        c.bytes = name.substr(pos, length);
        chars.push_back(c);
        pos += length;
    }
    return chars;
}

// A character the drive refuses anywhere in a name; its lookalike in wide.
bool Refused(char32_t cp, char32_t& wide) {
    if (cp >= 1 && cp < 0x20) {
        wide = kControlPictures + cp;
        return true;
    }
    for (const Lookalike& pair : kWide) {
        if (pair.plain == cp) {
            wide = pair.wide;
            return true;
        }
    }
    return false;
}

// A character that EncodeName writes in place of another; its plain form in plain.
bool IsLookalike(char32_t cp, char32_t& plain) {
    if (cp > kControlPictures && cp < kControlPictures + 0x20) {
        plain = cp - kControlPictures;
        return true;
    }
    if (cp == kLastDot || cp == kLastSpace) {
        plain = cp == kLastDot ? U'.' : U' ';
        return true;
    }
    for (const Lookalike& pair : kWide) {
        if (pair.wide == cp) {
            plain = pair.plain;
            return true;
        }
    }
    return false;
}

bool IsLastDotOrSpace(const Char& c, bool bLast) {
    return bLast && c.bValid && (c.cp == '.' || c.cp == ' ');
}

// Whether what EncodeName writes for c begins with a lookalike or a quote: a quote just before
// it must then be quoted itself.
bool StartsQuotable(const Char& c, bool bLast) {
    char32_t other = 0;
    return c.bValid && (Refused(c.cp, other) || IsLookalike(c.cp, other) || c.cp == kQuote ||
                        IsLastDotOrSpace(c, bLast));
}

// Every lookalike and the quote begin with one of these bytes: a name without them, and without
// a character FAT refuses, needs no look at its characters (most names of most trees).
bool MayHoldLookalike(unsigned char b) {
    return b == 0xE2 || b == 0xEF;
}

bool NeedsNoEncoding(std::string_view name) {
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return false;
    }
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        char32_t wide = 0;
        if (MayHoldLookalike(b) || (b < 0x80 && Refused(b, wide))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string EncodeName(std::string_view name) {
    if (NeedsNoEncoding(name)) {
        return std::string(name);
    }
    const std::vector<Char> chars = Split(name);
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        const bool bLast = i + 1 == chars.size();
        char32_t other = 0;
        if (c.bValid && Refused(c.cp, other)) {
            Utf8::AppendChar(out, other);
            continue;
        }
        if (IsLastDotOrSpace(c, bLast)) {
            Utf8::AppendChar(out, c.cp == '.' ? kLastDot : kLastSpace);
            continue;
        }
        // A lookalike that is there already, or a quote before what is written as one.
        const bool bQuoted =
            c.bValid &&
            (IsLookalike(c.cp, other) ||
             (c.cp == kQuote && !bLast && StartsQuotable(chars[i + 1], i + 2 == chars.size())));
        if (bQuoted) {
            Utf8::AppendChar(out, kQuote);
        }
        out += c.bytes;
    }
    return out;
}

std::string DecodeName(std::string_view name) {
    bool bPlain = true;
    for (const char c : name) {
        bPlain = bPlain && !MayHoldLookalike(static_cast<unsigned char>(c));
    }
    if (bPlain) {
        return std::string(name);
    }
    const std::vector<Char> chars = Split(name);
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        char32_t other = 0;
        if (c.bValid && c.cp == kQuote && i + 1 < chars.size() && chars[i + 1].bValid &&
            (chars[i + 1].cp == kQuote || IsLookalike(chars[i + 1].cp, other))) {
            out += chars[++i].bytes; // quoted: the character itself
        } else if (c.bValid && IsLookalike(c.cp, other)) {
            Utf8::AppendChar(out, other);
        } else {
            out += c.bytes;
        }
    }
    return out;
}

NameMap NameMapFor(bool bSourceFatNames, bool bDestFatNames) {
    if (bSourceFatNames == bDestFatNames) {
        return NameMap::Same;
    }
    return bDestFatNames ? NameMap::Encode : NameMap::Decode;
}

std::string MapName(NameMap map, std::string_view sourceName) {
    switch (map) {
    case NameMap::Encode:
        return EncodeName(sourceName);
    case NameMap::Decode:
        return DecodeName(sourceName);
    case NameMap::Same:
        break;
    }
    return std::string(sourceName);
}

std::string UnmapName(NameMap map, std::string_view destName) {
    switch (map) {
    case NameMap::Encode:
        return DecodeName(destName);
    case NameMap::Decode:
        return EncodeName(destName);
    case NameMap::Same:
        break;
    }
    return std::string(destName);
}
