#include "app/RunnerOptionTable.h"

#include <gtest/gtest.h>

#include <set>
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

} // namespace
