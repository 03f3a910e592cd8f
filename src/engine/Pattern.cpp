#include "engine/Pattern.h"

#include "platform/Utf8.h"

#include <cstdint>

namespace {

// Characters are compared as tokens: a code point for a well-formed UTF-8 sequence, a value
// outside Unicode for an invalid byte, and two values further out for the wildcards of a
// pattern. Equal tokens mean equal bytes.
constexpr std::uint32_t kInvalidBase = 0x200000;
constexpr std::uint32_t kStar = 0x300000;
constexpr std::uint32_t kAny = 0x300001;

std::vector<std::uint32_t> Tokenize(std::string_view text, bool bPattern) {
    std::vector<std::uint32_t> tokens;
    tokens.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t length = 1;
        if (Utf8::DecodeChar(text, pos, cp, length)) {
            if (bPattern && cp == U'*') {
                tokens.push_back(kStar);
            } else if (bPattern && cp == U'?') {
                tokens.push_back(kAny);
            } else {
                tokens.push_back(static_cast<std::uint32_t>(cp));
            }
        } else {
            tokens.push_back(kInvalidBase + static_cast<unsigned char>(text[pos]));
            length = 1;
        }
        pos += length;
    }
    return tokens;
}

// Does the star-free segment pattern[ps, pe) match name at position at?
bool SegmentAt(const std::vector<std::uint32_t>& pattern, std::size_t ps, std::size_t pe,
               const std::vector<std::uint32_t>& name, std::size_t at) {
    for (std::size_t i = ps; i < pe; ++i) {
        if (pattern[i] != kAny && pattern[i] != name[at + i - ps]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<CPatternList> SplitPatterns(std::string_view text) {
    std::unique_ptr<CPatternList> list;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A space byte never occurs inside a UTF-8 sequence, so a byte search is a search by
        // characters.
        std::size_t space = text.find(' ', start);
        std::size_t end = space == std::string_view::npos ? text.size() : space;
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty() && piece != "*.*") {
            if (!list) {
                list = std::make_unique<CPatternList>();
            }
            list->push_back(Utf8::ToUpper(piece));
        }
        if (space == std::string_view::npos) {
            break;
        }
        start = space + 1;
    }
    return list;
}

// The pattern is cut at its stars into segments. The first must match at the start, the last
// at the end, and every middle one at its leftmost place after the previous one: taking the
// leftmost place never loses a match that a later place would give, so no backtracking is
// needed and the answer equals that of the recursive definition.
bool MatchPattern(std::string_view pattern, std::string_view name) {
    const std::vector<std::uint32_t> p = Tokenize(pattern, true);
    const std::vector<std::uint32_t> n = Tokenize(name, false);

    std::size_t firstStar = 0;
    while (firstStar < p.size() && p[firstStar] != kStar) {
        ++firstStar;
    }
    if (firstStar == p.size()) {
        return p.size() == n.size() && SegmentAt(p, 0, p.size(), n, 0);
    }
    std::size_t lastStar = p.size() - 1;
    while (p[lastStar] != kStar) {
        --lastStar;
    }
    const std::size_t headLength = firstStar;
    const std::size_t tailLength = p.size() - lastStar - 1;
    if (headLength + tailLength > n.size()) {
        return false;
    }
    if (!SegmentAt(p, 0, firstStar, n, 0) ||
        !SegmentAt(p, lastStar + 1, p.size(), n, n.size() - tailLength)) {
        return false;
    }

    std::size_t at = headLength;
    const std::size_t limit = n.size() - tailLength;
    std::size_t segStart = firstStar + 1;
    while (segStart <= lastStar) {
        std::size_t segEnd = segStart;
        while (p[segEnd] != kStar) {
            ++segEnd;
        }
        const std::size_t segLength = segEnd - segStart;
        if (segLength > 0) {
            bool found = false;
            while (at + segLength <= limit) {
                if (SegmentAt(p, segStart, segEnd, n, at)) {
                    found = true;
                    break;
                }
                ++at;
            }
            if (!found) {
                return false;
            }
            at += segLength;
        }
        segStart = segEnd + 1;
    }
    return true;
}

bool IsPatternTarget(std::string_view upperName, const CPatternList* pTargets,
                     const CPatternList* pExcludes) {
    if (pTargets) {
        bool matched = false;
        for (const std::string& pattern : *pTargets) {
            if (MatchPattern(pattern, upperName)) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    if (pExcludes) {
        for (const std::string& pattern : *pExcludes) {
            if (MatchPattern(pattern, upperName)) {
                return false;
            }
        }
    }
    return true;
}
