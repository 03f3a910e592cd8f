#pragma once

#include "run/RunTexts.h"

// Marks a text for the window's catalogue (Qt Linguist's lupdate reads it as it reads
// QT_TRANSLATE_NOOP); the window shows it through WindowText() (ui/qt/WindowLanguage.h). The
// texts of this layer are all in the context "WindowTexts".
#define WINDOW_TEXT(context, text) text

#include <string>

// A window text in the user's language, for the rules that make the window's texts: the window
// installs its catalogue's lookup at start (ui/qt/WindowLanguage.cpp); until then, and without
// a window, the source text itself.
using WindowTextLookup = std::string (*)(const char* pszSource);
void SetWindowTextLookup(WindowTextLookup lookup);
std::string WindowTextOf(const char* pszSource);

// The main window's own texts, as source strings (UTF-8) in one place for a translation
// catalogue: the texts the window front end shows in more than one place, and the words of the
// main window's messages. "%1" and "%2" are filled in where a text is used. A run's texts that
// quillfen-run shows too are in run/RunTexts.h; those of the dialog templates, and those the
// other dialogs make, stay with them.

// After an abort: the status line (the text quillfen-run says it with too, so it is in the
// runner's catalogue and shown through Tr), and the log view's last item.
inline constexpr const char* kTextAborted = kStatusAborted;
// Entry 0 of the groups list, which shows every condition (the settings file does not store it).
inline constexpr const char* kTextGroupAll = WINDOW_TEXT("WindowTexts", "(すべて)");
// The run button's caption, and its caption while Shift is held (a plan first).
inline constexpr const char* kTextRun = WINDOW_TEXT("WindowTexts", "実行(&C)");
inline constexpr const char* kTextPlan = WINDOW_TEXT("WindowTexts", "内容(&C)");
// The version box, from the system menu and from help.
inline constexpr const char* kTextAboutMenu =
    WINDOW_TEXT("WindowTexts", "Quillfen のﾊﾞｰｼﾞｮﾝ情報(&A)...");

// The system menu; the window manager's own one is out of reach inside the window.
inline constexpr const char* kTextMenuRestore = WINDOW_TEXT("WindowTexts", "元のサイズに戻す(&R)");
inline constexpr const char* kTextMenuMinimize = WINDOW_TEXT("WindowTexts", "最小化(&N)");
inline constexpr const char* kTextMenuMaximize = WINDOW_TEXT("WindowTexts", "最大化(&X)");
inline constexpr const char* kTextMenuClose = WINDOW_TEXT("WindowTexts", "閉じる(&C)\tAlt+F4");

// What a screen reader calls the controls that have no label.
inline constexpr const char* kTextProgressName = WINDOW_TEXT("WindowTexts", "進行状況");
inline constexpr const char* kTextSizeGripName = WINDOW_TEXT("WindowTexts", "サイズ変更");

// The settings file: %1 its path, %2 the reason.
inline constexpr const char* kTextLoadFailed =
    WINDOW_TEXT("WindowTexts", "設定ファイルを読み込めませんでした。\n%1\n%2\n"
                               "終了時に設定は保存されません。");
inline constexpr const char* kTextSaveFailed =
    WINDOW_TEXT("WindowTexts", "設定ファイルに書き込めませんでした。\n%1\n%2");
// Another program holds the settings file: %1 which (kTextHolderWindow or kTextHolderRunner),
// %2 what could not start (kTextWhatBackup or kTextWhatRestore).
inline constexpr const char* kTextSettingsBusy =
    WINDOW_TEXT("WindowTexts", "%1 が実行中のため、%2を開始できません。\n"
                               "終了してからもう一度実行してください。");
inline constexpr const char* kTextHolderWindow = WINDOW_TEXT("WindowTexts", "別の Quillfen");
inline constexpr const char* kTextHolderRunner = "quillfen-run";
inline constexpr const char* kTextWhatBackup = WINDOW_TEXT("WindowTexts", "バックアップ");
inline constexpr const char* kTextWhatRestore = WINDOW_TEXT("WindowTexts", "復元");
// On stderr, followed by ": " and the reason.
inline constexpr const char* kTextLogNotWritten =
    WINDOW_TEXT("WindowTexts", "ログファイルを書き込めませんでした");

// Conditions and groups.
inline constexpr const char* kTextConditionsFull =
    WINDOW_TEXT("WindowTexts", "これ以上条件を追加することはできません。");
inline constexpr const char* kTextDeleteConditions =
    WINDOW_TEXT("WindowTexts", "選択された設定を削除します。\nよろしいですか？");
inline constexpr const char* kTextGroupsFull =
    WINDOW_TEXT("WindowTexts", "これ以上グループを増やすことはできません。");
inline constexpr const char* kTextDeleteGroup =
    WINDOW_TEXT("WindowTexts", "グループを削除します。\nよろしいですか？");
