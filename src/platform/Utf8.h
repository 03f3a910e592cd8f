#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts are UTF-8 byte strings. A character is one well-formed UTF-8 sequence; a byte that
// does not start a well-formed sequence is a character of its own, so every walk over a
// text moves forward and never lands inside a character.
namespace Utf8 {

// Length in bytes of the character that starts at byte pos (1 to 4; 0 at the end).
std::size_t CharLength(std::string_view text, std::size_t pos);

// Decodes the character at pos. For an invalid byte, returns false and leaves cp alone.
bool DecodeChar(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length);

// Appends the UTF-8 form of a code point.
void AppendChar(std::string& out, char32_t cp);

// Unicode simple upper-case mapping of one code point (identity when it has none).
char32_t UpperChar(char32_t cp);

// Upper-cases every character; invalid bytes are kept as they are.
std::string ToUpper(std::string_view text);

// Equal without regard to letter case, character by character.
bool EqualNoCase(std::string_view a, std::string_view b);

// Number of characters.
std::size_t CharCount(std::string_view text);

// The longest prefix of at most maxBytes bytes that does not cut a character.
std::string_view TruncateBytes(std::string_view text, std::size_t maxBytes);

// Columns a text takes on a terminal, by Unicode's character widths: East Asian wide and
// full-width characters and emoji take two, combining marks and joiners none, everything else
// (an invalid byte too) one. Where terminals differ, as for emoji joined into one picture, the
// larger count is taken, so that a line cut to fit never runs over.
int DisplayWidth(std::string_view text);

// The longest prefix of text that takes at most nColumns columns. It never cuts a character,
// nor a letter from its combining marks or an emoji sequence apart.
std::string FitWidth(std::string_view text, int nColumns);

} // namespace Utf8
