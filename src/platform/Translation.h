#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The program's texts are written in Japanese and translated where they are made or shown:
// Tr("待機") is the text in the user's language (platform/UiLanguage.h chooses it), the text
// itself where the catalogue has none. The catalogue is set once at start-up; Tr is safe on
// any thread after that.
const char* Tr(const char* pszSource);
std::string_view Tr(std::string_view source);

// Marks a text in a table for the catalogue; whoever shows it passes it through Tr.
#define TR_NOOP(text) text

// A translated pattern with its places filled: "%1" to "%9" each stand for one argument, so
// that a translation may put them in any order; "%%" is one "%". A place without an argument
// stays as it is.
std::string FormatText(std::string_view strPattern, std::initializer_list<std::string_view> args);
