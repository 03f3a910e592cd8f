#pragma once

#include "app/RunnerOptions.h"

#include <span>
#include <string>
#include <string_view>

// Every option of quillfen-run in one table: the parser reads the command line through it, the
// usage text lists it, and the rules below say which options go together. The manual page and
// the bash completion name the same options (a test holds them to this table).

enum class OptionKind {
    Flag,    // no value
    Value,   // "--name VALUE" or "--name=VALUE"
    Operand, // every argument that is no option (the names of the conditions)
};

struct RunnerOptionSpec {
    std::string_view strName;  // "--plan"; the operand's name in the usage text ("NAME")
    std::string_view strAlias; // another spelling ("-h"), or empty
    OptionKind eKind = OptionKind::Flag;
    std::string_view strValue; // the value's name in the usage text ("FILE"); empty for a flag
    // The usage text's lines about it, "\n" between them; empty: not listed on a line of its own.
    std::string_view strHelp;
    bool bSameLine = false; // named on the usage line of the option before it ("--yes, --no")
    bool bOnce = false;     // a second one is refused where it stands
    // The words the value may be, in the order of what they set; empty: any value.
    std::span<const std::string_view> choices;
    int RunnerOptions::*pFlag = nullptr; // a flag: the member it sets to 1
    // A value or an operand: sets it, or returns false with the error for a value it refuses.
    bool (*Apply)(RunnerOptions& options, const std::string& value, std::string& error) = nullptr;
    // A value or an operand: whether the command line gave it, as the rules see it.
    bool (*IsGiven)(const RunnerOptions& options) = nullptr;
};

// What a rule asks of the options it names (strOptions, strOthers: names separated by spaces).
enum class RuleKind {
    Overrides,  // one of strOptions given: the command line is taken, no later rule applies
    Once,       // each of strOptions at most once
    Alone,      // strOptions with none but strOthers; given so, no later rule applies
    Excludes,   // strOptions not with any of strOthers
    Requires,   // strOptions only with one of strOthers
    AtLeastOne, // one of strOptions at least
    AtMostOne,  // one of strOptions at most
};

struct RunnerOptionRule {
    RuleKind eKind;
    std::string_view strOptions;
    std::string_view strOthers;
    std::string_view strError;
};

// The options in the order of the usage text.
std::span<const RunnerOptionSpec> RunnerOptionSpecs();
// The rules in the order they are checked once every argument is read: the first one broken is
// the error.
std::span<const RunnerOptionRule> RunnerOptionRules();

// Whether the command line gave the option, as the rules see it.
bool IsOptionGiven(const RunnerOptionSpec& spec, const RunnerOptions& options);

// The usage text printed by --help and after a usage error.
std::string RunnerUsage();
