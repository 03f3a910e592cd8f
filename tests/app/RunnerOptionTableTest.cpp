#include "app/RunnerOptionTable.h"

#include "../support/TextFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) {
            words.emplace_back(text.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return words;
}

// A rule that names an option the table lacks would never apply, and nothing would say so.
TEST(RunnerOptionTableTest, EveryRuleNamesOptionsOfTheTable) {
    std::set<std::string> names;
    for (const RunnerOptionSpec& spec : RunnerOptionSpecs()) {
        EXPECT_TRUE(names.insert(std::string(spec.strName)).second) << spec.strName;
    }
    for (const RunnerOptionRule& rule : RunnerOptionRules()) {
        EXPECT_FALSE(Words(rule.strOptions).empty()) << rule.strError;
        for (const std::string_view list : {rule.strOptions, rule.strOthers}) {
            for (const std::string& name : Words(list)) {
                EXPECT_EQ(names.count(name), 1U) << name << " in the rule " << rule.strError;
            }
        }
        EXPECT_EQ(rule.strError.empty(), rule.eKind == RuleKind::Overrides) << rule.strOptions;
    }
}

// A flag sets a member; a value or the operand is applied and seen by the rules; a value is
// named in the usage text.
TEST(RunnerOptionTableTest, EveryOptionHasWhatItsKindNeeds) {
    for (const RunnerOptionSpec& spec : RunnerOptionSpecs()) {
        SCOPED_TRACE(std::string(spec.strName));
        const bool bFlag = spec.eKind == OptionKind::Flag;
        EXPECT_EQ(spec.pFlag != nullptr, bFlag);
        EXPECT_EQ(spec.Apply != nullptr, !bFlag);
        EXPECT_EQ(spec.IsGiven != nullptr, !bFlag);
        EXPECT_EQ(spec.strValue.empty(), spec.eKind != OptionKind::Value);
        EXPECT_TRUE(spec.choices.empty() || spec.eKind == OptionKind::Value);
        EXPECT_FALSE(spec.bSameLine && !spec.strHelp.empty());
    }
}

// What the manual page and the completion say of one option.
struct Described {
    std::string strValue;            // the value's name on the manual page
    std::set<std::string> listWords; // the words offered for the value
};

// The options of the manual page's OPTIONS section, from the tag line of each entry (".TP"):
// ".BI \-\-group " GROUP"", ".BR \-h ", " \-\-help", ".I NAME". Each has its value's name and
// the words its entry sets in bold (".B never").
std::map<std::string, Described> ManualOptions(const std::string& page) {
    std::map<std::string, Described> options;
    bool bInSection = false;
    std::vector<std::string> current;
    const std::vector<std::string> lines = Lines(page);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = std::regex_replace(lines[i], std::regex(R"(\\-)"), "-");
        if (line.rfind(".SH", 0) == 0) {
            bInSection = line == ".SH OPTIONS";
            continue;
        }
        if (!bInSection) {
            continue;
        }
        if (line == ".TP" && i + 1 < lines.size()) {
            const std::string tag = std::regex_replace(lines[++i], std::regex(R"(\\-)"), "-");
            current.clear();
            std::smatch match;
            if (std::regex_match(tag, match, std::regex(R"(\.I ([A-Z]+))"))) {
                current.push_back(match[1]);
            }
            const std::regex name(R"((^|[ "])(--?[a-z][a-z-]*))");
            for (auto it = std::sregex_iterator(tag.begin(), tag.end(), name);
                 it != std::sregex_iterator(); ++it) {
                current.push_back((*it)[2]);
            }
            std::string value;
            if (std::regex_match(tag, match, std::regex(R"re(\.BI \S+ " ([A-Z]+)")re"))) {
                value = match[1];
            }
            for (const std::string& option : current) {
                options[option].strValue = value;
            }
            continue;
        }
        std::smatch match;
        if (current.size() == 1 && std::regex_match(line, match, std::regex(R"(\.B ([a-z]+))"))) {
            options[current.front()].listWords.insert(match[1]);
        }
    }
    return options;
}

// The options the completion offers, and for each option whose value it completes the words
// it offers ("--notify) ... compgen -W "never errors always"").
std::map<std::string, Described> CompletedOptions(const std::string& script) {
    std::map<std::string, Described> options;
    std::smatch match;
    if (std::regex_search(script, match, std::regex(R"re(local options="([^"]*)")re"))) {
        std::istringstream words(match[1].str());
        for (std::string word; words >> word;) {
            options[word];
        }
    }
    std::vector<std::string> branch;
    for (const std::string& line : Lines(script)) {
        if (std::regex_match(line, match, std::regex(R"(\s*(--[a-z-]+( \| --[a-z-]+)*)\))"))) {
            branch = Words(std::regex_replace(match[1].str(), std::regex(R"( \| )"), " "));
            for (const std::string& option : branch) {
                options[option].strValue = "(completed)";
            }
        } else if (std::regex_search(line, match, std::regex(R"re(compgen -W "([^"$]*)")re"))) {
            for (const std::string& option : branch) {
                for (const std::string& word : Words(match[1].str())) {
                    options[option].listWords.insert(word);
                }
            }
        } else if (line.find(";;") != std::string::npos) {
            branch.clear();
        }
    }
    return options;
}

// The manual page documents every option of the table under its name and alias, with the
// value's name the usage text gives it and every word the value may be; and nothing else.
TEST(RunnerOptionTableTest, TheManualPageDescribesEveryOptionAndNoOther) {
    const std::string page = ReadText(std::string(QUILLFEN_SOURCE_DIR) + "/res/man/quillfen-run.1");
    ASSERT_FALSE(page.empty());
    std::map<std::string, Described> manual = ManualOptions(page);
    for (const RunnerOptionSpec& spec : RunnerOptionSpecs()) {
        const std::string name(spec.strName);
        SCOPED_TRACE(name);
        for (const std::string_view spelling : {spec.strName, spec.strAlias}) {
            if (spelling.empty()) {
                continue;
            }
            const auto found = manual.find(std::string(spelling));
            ASSERT_TRUE(found != manual.end()) << spelling << " is missing from OPTIONS";
            EXPECT_EQ(found->second.strValue, spec.strValue);
            for (const std::string_view word : spec.choices) {
                EXPECT_EQ(found->second.listWords.count(std::string(word)), 1U) << word;
            }
            manual.erase(found);
        }
    }
    for (const auto& [name, described] : manual) {
        ADD_FAILURE() << name << " is on the manual page but not an option";
    }
}

// The completion offers every long option of the table and nothing else, completes values only
// of options that take one, and offers exactly the words such a value may be.
TEST(RunnerOptionTableTest, TheCompletionOffersEveryOptionAndNoOther) {
    const std::string script =
        ReadText(std::string(QUILLFEN_SOURCE_DIR) + "/res/completion/quillfen-run.bash");
    ASSERT_FALSE(script.empty());
    std::map<std::string, Described> completed = CompletedOptions(script);
    for (const RunnerOptionSpec& spec : RunnerOptionSpecs()) {
        if (spec.eKind == OptionKind::Operand) {
            continue;
        }
        const std::string name(spec.strName);
        SCOPED_TRACE(name);
        const auto found = completed.find(name);
        ASSERT_TRUE(found != completed.end()) << name << " is not completed";
        if (spec.eKind == OptionKind::Flag) {
            EXPECT_EQ(found->second.strValue, "") << "a flag takes no value";
        }
        if (!spec.choices.empty()) {
            const std::set<std::string> words(spec.choices.begin(), spec.choices.end());
            EXPECT_EQ(found->second.listWords, words);
        }
        completed.erase(found);
    }
    for (const auto& [name, described] : completed) {
        ADD_FAILURE() << name << " is completed but not an option";
    }
}

} // namespace
