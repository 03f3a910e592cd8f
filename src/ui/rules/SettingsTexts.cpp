/*
 * Builds the message for a failed settings load or save: the problem picks the headline, and no
 * problem returns empty before the reason is looked at.
 */
#include "ui/rules/SettingsTexts.h"

#include "run/RunTexts.h"

std::string SettingsProblemText(const SettingsResult& result) {
    std::string text;
    switch (result.eProblem) {
    case SettingsProblem::None:
        return text;
    case SettingsProblem::NotRead:
        text = kSettingsNotRead;
        break;
    case SettingsProblem::NotSaved:
        text = kSettingsNotSaved;
        break;
    case SettingsProblem::NoMemory:
        text = kNoMemory;
        break;
    }
    if (!result.reason.Ok()) {
        text += "\n" + result.reason.Message();
    }
    return text;
}
