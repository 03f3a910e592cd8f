// Fuzzes the pattern splitter and matcher. The input is a pattern text and a file name,
// separated by the first NUL byte. The matcher must agree with the recursive definition of
// its wildcards, here computed with a memo so that it stays fast.

#include "engine/Pattern.h"
#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> chars;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = Utf8::CharLength(text, pos);
        chars.push_back(text.substr(pos, length));
        pos += length;
    }
    return chars;
}

// The definition: '*' takes nothing or one more character, '?' exactly one, any other
// character itself; anchored at both ends. memo: 0 unknown, 1 false, 2 true.
bool Reference(const std::vector<std::string_view>& pattern, std::size_t p,
               const std::vector<std::string_view>& name, std::size_t n,
               std::vector<std::uint8_t>& memo) {
    std::uint8_t& known = memo[p * (name.size() + 1) + n];
    if (known != 0) {
        return known == 2;
    }
    bool result = false;
    if (p == pattern.size()) {
        result = n == name.size();
    } else if (pattern[p] == "*") {
        result = Reference(pattern, p + 1, name, n, memo) ||
                 (n < name.size() && Reference(pattern, p, name, n + 1, memo));
    } else if (pattern[p] == "?") {
        result = n < name.size() && Reference(pattern, p + 1, name, n + 1, memo);
    } else {
        result = n < name.size() && pattern[p] == name[n] &&
                 Reference(pattern, p + 1, name, n + 1, memo);
    }
    known = result ? 2 : 1;
    return result;
}

bool ReferenceMatch(std::string_view pattern, std::string_view name) {
    const auto patternChars = Characters(pattern);
    const auto nameChars = Characters(name);
    std::vector<std::uint8_t> memo((patternChars.size() + 1) * (nameChars.size() + 1), 0);
    return Reference(patternChars, 0, nameChars, 0, memo);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    const std::string_view rawName = nul == std::string_view::npos ? "" : input.substr(nul + 1);

    const auto list = SplitPatterns(text);
    if (list) {
        if (list->empty()) {
            std::abort(); // an empty list never exists
        }
        for (const std::string& pattern : *list) {
            if (pattern.empty() || pattern == "*.*" || pattern.find(' ') != std::string::npos) {
                std::abort();
            }
        }
    }

    const std::string name = Utf8::ToUpper(rawName);
    // The whole text as one pattern too, so that spaces and "*.*" get matched as well.
    std::vector<std::string> patterns = {Utf8::ToUpper(text)};
    if (list) {
        patterns.insert(patterns.end(), list->begin(), list->end());
    }
    for (const std::string& pattern : patterns) {
        if (MatchPattern(pattern, name) != ReferenceMatch(pattern, name)) {
            std::abort();
        }
    }
    IsPatternTarget(name, list.get(), list.get());
    return 0;
}
