/*
 * Walks the text once from front to back, one decoded character or one malformed byte at a time,
 * appending each either unchanged or as an escape.
 */
#include "platform/PrintableText.h"

#include "platform/Utf8.h"

namespace {

// Whether the character at pos is printed as an escape; length is its length in bytes.
bool IsEscaped(std::string_view text, std::size_t pos, std::size_t& length) {
    char32_t cp = 0;
    if (!Utf8::DecodeChar(text, pos, cp, length)) {
        // Malformed input advances by a single byte, so a valid character right after it is still
        // decoded.
        length = 1;
        return true;
    }
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

} // namespace

std::string EscapeForPrint(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        const char c = text[pos];
        if (c == '\\') {
            bool bDouble = false;
            if (pos + 1 < text.size()) {
                const char next = text[pos + 1];
                std::size_t nextLength = 1;
                // An escaped neighbour prints its own backslash: a single one before byte 0x01
                // would give \\x01, which reads as a backslash and plain x01.
                bDouble = next == '\\' || next == 'n' || next == 'r' || next == 't' ||
                          next == 'x' || IsEscaped(text, pos + 1, nextLength);
            }
            out += bDouble ? "\\\\" : "\\";
        } else if (!IsEscaped(text, pos, length)) {
            out.append(text.substr(pos, length));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // U+0085, stored as C2 85, becomes \xc2\x85.
            for (std::size_t i = 0; i < length; ++i) {
                AppendHex(out, static_cast<unsigned char>(text[pos + i]));
            }
        }
        // Still 1 after a backslash, so the character peeked at gets its own turn.
        pos += length;
    }
    return out;
}
