#pragma once

#include "model/Settings.h"

#include <string>

// What the window says when the settings file fails it.

inline constexpr const char* kSettingsNotRead = "設定ファイルを読み込めませんでした。";
inline constexpr const char* kSettingsNotSaved = "設定ファイルを保存できませんでした。";

// The problem as a headline and, after a line break, the file system's reason where it gave
// one; empty for a result without a problem.
std::string SettingsProblemText(const SettingsResult& result);
