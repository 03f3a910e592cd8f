#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A pattern list: the kept patterns of a pattern text, upper-cased, in text order, duplicates
// included. An absent list (null) means no restriction; an empty list never exists.
using CPatternList = std::vector<std::string>;

// Splits a pattern text at space bytes. Empty pieces and the piece "*.*" are dropped; the
// others are upper-cased (Utf8::ToUpper). Returns null when nothing was kept.
std::unique_ptr<CPatternList> SplitPatterns(std::string_view text);

// Whole-name match of an upper-cased name against one upper-cased pattern with the wildcards
// `*` (any run of characters) and `?` (exactly one character). A character is one UTF-8
// sequence, or one invalid byte. Runs in time proportional to name length times pattern
// length at worst, however many `*` the pattern holds.
bool MatchPattern(std::string_view pattern, std::string_view name);

// The scan's rule for one file: the upper-cased name matches a target (when a target list
// exists) and no exclude (when an exclude list exists).
bool IsPatternTarget(std::string_view upperName, const CPatternList* pTargets,
                     const CPatternList* pExcludes);
