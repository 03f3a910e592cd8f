/*
 * Turns command line arguments into RunnerOptions by matching them against a table of options,
 * checks the result against a table of rules, and picks the backup conditions the options ask for.
 * The rules run once the last argument has been taken, so the order of the arguments makes no
 * difference to them. Selection then works from the filled options and the conditions and groups
 * of the settings. Parsing and selection report failure as false with a text in error. The
 * remaining functions convert: restore choices, one tab-separated line per condition, and a typed
 * answer into its id.
 */
#include "app/RunnerOptions.h"

#include "app/RunnerOptionTable.h"
#include "app/RunnerTexts.h"
#include "platform/MessageIds.h"
#include "platform/PrintableText.h"
#include "platform/Translation.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <string_view>

namespace {

// An argument that is no option: a name, also "-" and the empty argument.
bool IsOperand(const std::string& arg) {
    return arg.empty() || arg[0] != '-' || arg == "-";
}

// How an argument names an option: not at all, as "--name" (a value follows as the next
// argument), or as "--name=VALUE".
enum class OptionForm { None, Name, NameAndValue };

OptionForm FormOf(const RunnerOptionSpec& spec, const std::string& arg) {
    // Operand entries sit in the same table but are never matched by name; ParseRunnerOptions
    // applies them itself.
    if (spec.eKind == OptionKind::Operand) {
        return OptionForm::None;
    }
    if (arg == spec.strName || (!spec.strAlias.empty() && arg == spec.strAlias)) {
        return OptionForm::Name;
    }
    const std::string_view name = spec.strName;
    // The '=' must come right after the full name: for "--name", "--name=x" matches at index 6,
    // while "--names" has an 's' there and does not. Only value options take this form, and only
    // by strName, not by the alias.
    if (spec.eKind == OptionKind::Value && arg.size() > name.size() &&
        arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
        return OptionForm::NameAndValue;
    }
    return OptionForm::None;
}

// What the command line gave so far: how often each option of the table came.
struct ParseState {
    RunnerOptions& options;
    // Indexed by position in the option table. Only TakeOption counts here, so operands stay at 0
    // and a Once rule cannot see them repeated.
    std::vector<int> listCount = std::vector<int>(RunnerOptionSpecs().size(), 0);
};

// Takes args[i], which names an option, and its value (moving i past a value of its own).
bool TakeOption(const std::vector<std::string>& args, std::size_t& i, ParseState& state,
                std::string& error) {
    const std::string& arg = args[i];
    const std::span<const RunnerOptionSpec> specs = RunnerOptionSpecs();
    // The first matching entry decides and each path from there returns, so an option is applied
    // at most once per argument.
    for (std::size_t k = 0; k < specs.size(); ++k) {
        const RunnerOptionSpec& spec = specs[k];
        const OptionForm form = FormOf(spec, arg);
        if (form == OptionForm::None) {
            continue;
        }
        ++state.listCount[k];
        if (spec.eKind == OptionKind::Flag) {
            state.options.*spec.pFlag = 1;
            return true;
        }
        const std::string name(spec.strName);
        std::string value;
        if (form == OptionForm::NameAndValue) {
            // Skips the name and the '='. "--name=" passes an empty value on to Apply, which is
            // not the same as a missing value.
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even one that starts with '-' or
            // is "--". The caller's loop shares i, so it does not see the value again as an
            // argument.
            value = args[++i];
        } else {
            error = NeedsValueText(name);
            return false;
        }
        // A refused value says so before a second one does.
        const bool bAgain = spec.bOnce && spec.IsGiven(state.options);
        if (!spec.Apply(state.options, value, error)) {
            return false;
        }
        if (bAgain) {
            error = OnlyOnceText(name);
            return false;
        }
        return true;
    }
    error = UnknownOptionText(arg);
    return false;
}

// Calls fn with the position in the table of each option that names lists.
template <typename Fn> void ForEachNamed(std::string_view names, Fn fn) {
    const std::span<const RunnerOptionSpec> specs = RunnerOptionSpecs();
    std::size_t pos = 0;
    while (pos < names.size()) {
        // The last name has no space after it, so find gives npos and min turns that into the end.
        // For "--a --b" the names end at 3 and 7, and pos then becomes 8, which ends the loop.
        const std::size_t end = std::min(names.find(' ', pos), names.size());
        const std::string_view name = names.substr(pos, end - pos);
        for (std::size_t k = 0; k < specs.size(); ++k) {
            if (specs[k].strName == name) {
                fn(k);
            }
        }
        pos = end + 1;
    }
}

// Counts distinct options, not uses: one given three times still adds 1. Repeats are visible only
// in listCount.
int CountGiven(std::string_view names, const ParseState& state) {
    int nGiven = 0;
    ForEachNamed(names, [&](std::size_t k) {
        nGiven += IsOptionGiven(RunnerOptionSpecs()[k], state.options) ? 1 : 0;
    });
    return nGiven;
}

// Whether an option that neither list names was given.
bool OtherGiven(const RunnerOptionRule& rule, const ParseState& state) {
    std::vector<bool> listNamed(RunnerOptionSpecs().size(), false);
    ForEachNamed(rule.strOptions, [&](std::size_t k) { listNamed[k] = true; });
    ForEachNamed(rule.strOthers, [&](std::size_t k) { listNamed[k] = true; });
    for (std::size_t k = 0; k < listNamed.size(); ++k) {
        if (!listNamed[k] && IsOptionGiven(RunnerOptionSpecs()[k], state.options)) {
            return true;
        }
    }
    return false;
}

// What a rule makes of the command line.
enum class RuleOutcome { Kept, Broken, Settled };

// Settled ends the checking with success, so rules later in the table are skipped; the order of
// the rule table therefore matters. Overrides settles as soon as one of its options is given,
// Alone only if nothing outside its two lists was given too.
RuleOutcome CheckRule(const RunnerOptionRule& rule, const ParseState& state) {
    const bool bGiven = CountGiven(rule.strOptions, state) > 0;
    switch (rule.eKind) {
    case RuleKind::Overrides:
        return bGiven ? RuleOutcome::Settled : RuleOutcome::Kept;
    case RuleKind::Once: {
        bool bAgain = false;
        ForEachNamed(rule.strOptions, [&](std::size_t k) { bAgain |= state.listCount[k] > 1; });
        return bAgain ? RuleOutcome::Broken : RuleOutcome::Kept;
    }
    case RuleKind::Alone:
        if (!bGiven) {
            return RuleOutcome::Kept;
        }
        return OtherGiven(rule, state) ? RuleOutcome::Broken : RuleOutcome::Settled;
    case RuleKind::Excludes:
        return bGiven && CountGiven(rule.strOthers, state) > 0 ? RuleOutcome::Broken
                                                               : RuleOutcome::Kept;
    case RuleKind::Requires:
        return bGiven && CountGiven(rule.strOthers, state) == 0 ? RuleOutcome::Broken
                                                                : RuleOutcome::Kept;
    case RuleKind::AtLeastOne:
        return bGiven ? RuleOutcome::Kept : RuleOutcome::Broken;
    // Two different options of the list break this rule; the same option twice does not, which is
    // what Once is for.
    case RuleKind::AtMostOne:
        return CountGiven(rule.strOptions, state) > 1 ? RuleOutcome::Broken : RuleOutcome::Kept;
    }
    return RuleOutcome::Kept;
}

} // namespace

// On failure options keeps what was parsed up to that point, so callers should use it only after
// true.
bool ParseRunnerOptions(const std::vector<std::string>& args, RunnerOptions& options,
                        std::string& error) {
    options = RunnerOptions();
    ParseState state{options};
    const RunnerOptionSpec* operand = nullptr;
    for (const RunnerOptionSpec& spec : RunnerOptionSpecs()) {
        // Keeps the last operand entry of the table. The table needs one, because the loop below
        // applies operands through this pointer.
        operand = spec.eKind == OptionKind::Operand ? &spec : operand;
    }
    bool bOptionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" everything is an operand, a second "--" included, so names that begin with
        // '-' can be given.
        if (bOptionsEnded || IsOperand(arg)) {
            operand->Apply(options, arg, error);
        } else if (arg == "--") {
            bOptionsEnded = true;
        } else if (!TakeOption(args, i, state, error)) {
            return false;
        }
    }
    for (const RunnerOptionRule& rule : RunnerOptionRules()) {
        switch (CheckRule(rule, state)) {
        case RuleOutcome::Broken:
            // The first broken rule in table order supplies the message.
            error = Tr(rule.strError);
            return false;
        case RuleOutcome::Settled:
            return true;
        case RuleOutcome::Kept:
            break;
        }
    }
    return true;
}

namespace {

// Entry 0 is "(すべて)", which no condition belongs to by number. Two groups may share a name;
// the conditions of each run.
bool SelectGroup(const CConditionList& listCondition, const std::vector<std::string>& listGroup,
                 const std::string& strGroup, std::vector<const BackupCondition*>& selected,
                 std::string& error) {
    // Holds the numbers of all groups with that name: if entries 1 and 3 are both called "Docs",
    // conditions with nGroup 1 or 3 are taken.
    std::set<int> groups;
    for (std::size_t k = 1; k < listGroup.size(); ++k) {
        if (listGroup[k] == strGroup) {
            groups.insert(static_cast<int>(k));
        }
    }
    // Only an unknown name fails. A known group without conditions returns true and leaves
    // selected empty.
    if (groups.empty()) {
        error = GroupNotFoundText(strGroup);
        return false;
    }
    for (const BackupCondition* condition : listCondition) {
        if (groups.count(condition->nGroup) != 0) {
            selected.push_back(condition);
        }
    }
    return true;
}

// Each given name must match at least one condition; the conditions run in settings order,
// each once, however the names are ordered or repeated.
bool SelectNames(const CConditionList& listCondition, const std::vector<std::string>& listName,
                 std::vector<const BackupCondition*>& selected, std::string& error) {
    const std::set<std::string> names(listName.begin(), listName.end());
    std::set<std::string> found;
    for (const BackupCondition* condition : listCondition) {
        found.insert(condition->strName);
    }
    // All names are checked before anything is selected, so one unknown name leaves selected
    // empty. The error names the first unknown one in the order given.
    for (const std::string& name : listName) {
        if (found.count(name) == 0) {
            error = ConditionNotFoundText(name);
            return false;
        }
    }
    for (const BackupCondition* condition : listCondition) {
        if (names.count(condition->strName) != 0) {
            selected.push_back(condition);
        }
    }
    return true;
}

} // namespace

// bAll wins over bGroup, and bGroup over the names. The helpers only append, so selected is
// cleared first. It receives plain pointers to the conditions of the list, which must outlive it.
bool SelectConditions(const CConditionList& listCondition,
                      const std::vector<std::string>& listGroup, const RunnerOptions& options,
                      std::vector<const BackupCondition*>& selected, std::string& error) {
    selected.clear();
    if (options.bAll) {
        for (const BackupCondition* condition : listCondition) {
            selected.push_back(condition);
        }
        return true;
    }
    if (options.bGroup) {
        return SelectGroup(listCondition, listGroup, options.strGroup, selected, error);
    }
    return SelectNames(listCondition, options.listName, selected, error);
}

RestoreOptions RestoreOptionsFrom(const RunnerOptions& options) {
    RestoreOptions restore;
    restore.bUseTarget = options.bUseTarget;
    restore.bUseExclude = options.bUseExclude;
    restore.bUseSync = options.bUseSync;
    restore.tmAsOf = options.tmAsOf;
    return restore;
}

void AdjustForRestore(BackupCondition& copy, const RunnerOptions& options) {
    AdjustRestoreCopy(copy, RestoreOptionsFrom(options));
}

std::string FormatListLine(int index, const BackupCondition& condition,
                           const std::vector<std::string>& listGroup,
                           const std::string& strDateTime) {
    std::string strGroup;
    // Group 0 and numbers outside the list give an empty field. Testing for a positive number
    // first keeps a negative one from turning into a huge index in the cast.
    if (condition.nGroup > 0 && static_cast<std::size_t>(condition.nGroup) < listGroup.size()) {
        strGroup = listGroup[static_cast<std::size_t>(condition.nGroup)];
    }
    // Always ten fields and nine tabs, with empty texts kept, so that a reader can rely on the
    // column positions. The translated words and strDateTime go in unescaped and must hold no tab
    // or line break themselves.
    const std::string fields[] = {
        std::to_string(index),
        EscapeForPrint(condition.strName),
        EscapeForPrint(condition.strFrom),
        EscapeForPrint(condition.strTo),
        EscapeForPrint(condition.strTarget),
        EscapeForPrint(condition.strExclude),
        condition.bSubFolder ? Tr(kListSubFolder) : "",
        condition.bSync ? Tr(kListSync) : "",
        EscapeForPrint(strGroup),
        strDateTime,
    };
    std::string line;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) {
            line += '\t';
        }
        line += fields[i];
    }
    return line;
}

// Trims spaces at both ends and line ends at the back, so " YES \r\n" is compared as "YES". Tabs
// are not trimmed.
int ParseSyncAnswer(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    struct Answer {
        std::string_view text;
        int nAnswer;
    };
    // The kAnswer texts are fixed at compile time and do not pass through Tr, so they are accepted
    // beside the English words in whatever language the program runs.
    static constexpr Answer kAnswers[] = {
        {"Y", IDYES},    {"YES", IDYES},       {kAnswerYes, IDYES},
        {"N", IDNO},     {"NO", IDNO},         {kAnswerNo, IDNO},
        {"C", IDCANCEL}, {"CANCEL", IDCANCEL}, {kAnswerCancel, IDCANCEL},
    };
    for (const Answer& answer : kAnswers) {
        if (Utf8::EqualNoCase(line, answer.text)) {
            return answer.nAnswer;
        }
    }
    // AskOnTerminal repeats its prompt on 0, so no real answer may have that value.
    return 0;
}
