/*
 * Computes the texts behind the condition dialog's path buttons: a name taken from a source
 * folder, and a destination extended by source folders. NameFromSource walks the source from the
 * top down, while DestFromSource climbs from the end through FindLastBackslash. Positions are byte
 * offsets, advanced by the length of each character.
 */
#include "ui/rules/PathButtons.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstddef>

int FindLastBackslash(std::string_view text, int n) {
    if (n <= 0) {
        return -1;
    }
    const std::size_t limit = std::min(static_cast<std::size_t>(n), text.size());
    int last = -1;
    std::size_t pos = 0;
    while (pos < limit) {
        if (text[pos] == '/') {
            last = static_cast<int>(pos);
        }
        const std::size_t length = Utf8::CharLength(text, pos);
        // A length of 0 still advances one byte, otherwise the loop would never end.
        pos += length == 0 ? 1 : length;
    }
    return last;
}

std::string TrimDriveRoot(std::string path) {
    return path;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    std::size_t t = 0;
    std::size_t p = 0;
    while (p < prefix.size()) {
        if (t >= text.size()) {
            return false;
        }
        const std::size_t lp = Utf8::CharLength(prefix, p);
        const std::size_t lt = Utf8::CharLength(text, t);
        if (!Utf8::EqualNoCase(prefix.substr(p, lp), text.substr(t, lt))) {
            return false;
        }
        // Each side advances by its own length, since the two cases of a letter may differ in
        // bytes.
        p += lp;
        t += lt;
    }
    return true;
}

// For "/a/b/c" and the name "b", result holds "a" when the rest "b/c/" is found to start with the
// name, so "a" is returned. An empty name never matches and ends with "c".
std::string NameFromSource(std::string_view source, std::string_view name) {
    std::string s(source);
    // The added separator closes the last folder, so the loop handles it like the others.
    s += '/';
    std::string result;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] == '/') {
            if (!name.empty() && StartsWithNoCase(std::string_view(s).substr(start), name)) {
                return result;
            }
            result.assign(s, start, pos - start);
            start = pos + 1;
        }
        pos += Utf8::CharLength(s, pos);
    }
    return result;
}

// For "/a/b/c" and "/x/c" the first round matches "/c" and sets s to 4 and d to 2; the second
// finds "/b" against "/x" and returns "/x/b/c". If every source folder matches, s reaches 0 and
// the result is nullopt.
std::optional<std::string> DestFromSource(std::string_view source, std::string_view dest,
                                          bool bControl) {
    int s = static_cast<int>(source.size());
    int d = static_cast<int>(dest.size());
    for (;;) {
        // Searching s - 1 bytes skips a trailing "/", so the last folder is found together with
        // it.
        const int i = FindLastBackslash(source, s - 1);
        const int j = FindLastBackslash(dest, d - 1);
        if (i == -1) {
            return std::nullopt;
        }
        if (j != -1 && !bControl &&
            Utf8::EqualNoCase(
                source.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(s - i)),
                dest.substr(static_cast<std::size_t>(j), static_cast<std::size_t>(d - j)))) {
            // These trailing folders match; look one folder further up.
            s = i;
            d = j;
            continue;
        }
        std::string result(dest.substr(0, static_cast<std::size_t>(d)));
        std::string_view tail = source.substr(static_cast<std::size_t>(i));
        // A destination of "/" (or one typed with a trailing "/") would otherwise get a
        // doubled separator.
        if (!result.empty() && result.back() == '/' && !tail.empty() && tail.front() == '/') {
            tail.remove_prefix(1);
        }
        result += tail;
        return result;
    }
}
