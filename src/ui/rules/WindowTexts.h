#pragma once

#include "run/RunTexts.h"

// The main window's own texts, as source strings (UTF-8) in one place for a translation
// catalogue: the texts the window front end shows in more than one place, and the words of the
// main window's messages. "%1" and "%2" are filled in where a text is used. A run's texts that
// quillfen-run shows too are in run/RunTexts.h; those of the dialog templates, and those the
// other dialogs make, stay with them.

// After an abort: the status line (the text quillfen-run says it with too), and the log view's
// last item.
inline constexpr const char* kTextAborted = kStatusAborted;
// Entry 0 of the groups list, which shows every condition (the settings file does not store it).
inline constexpr const char* kTextGroupAll = "(すべて)";
// The run button's caption, and its caption while Shift is held (a plan first).
inline constexpr const char* kTextRun = "実行(&C)";
inline constexpr const char* kTextPlan = "内容(&C)";
// The version box, from the system menu and from help.
inline constexpr const char* kTextAboutMenu = "Quillfen のﾊﾞｰｼﾞｮﾝ情報(&A)...";

// The system menu; the window manager's own one is out of reach inside the window.
inline constexpr const char* kTextMenuRestore = "元のサイズに戻す(&R)";
inline constexpr const char* kTextMenuMinimize = "最小化(&N)";
inline constexpr const char* kTextMenuMaximize = "最大化(&X)";
inline constexpr const char* kTextMenuClose = "閉じる(&C)\tAlt+F4";

// What a screen reader calls the controls that have no label.
inline constexpr const char* kTextProgressName = "進行状況";
inline constexpr const char* kTextSizeGripName = "サイズ変更";

// The settings file: %1 its path, %2 the reason.
inline constexpr const char* kTextLoadFailed = "設定ファイルを読み込めませんでした。\n%1\n%2\n"
                                               "終了時に設定は保存されません。";
inline constexpr const char* kTextSaveFailed = "設定ファイルに書き込めませんでした。\n%1\n%2";
// Another program holds the settings file: %1 which (kTextHolderWindow or kTextHolderRunner),
// %2 what could not start (kTextWhatBackup or kTextWhatRestore).
inline constexpr const char* kTextSettingsBusy = "%1 が実行中のため、%2を開始できません。\n"
                                                 "終了してからもう一度実行してください。";
inline constexpr const char* kTextHolderWindow = "別の Quillfen";
inline constexpr const char* kTextHolderRunner = "quillfen-run";
inline constexpr const char* kTextWhatBackup = "バックアップ";
inline constexpr const char* kTextWhatRestore = "復元";
// On stderr, followed by ": " and the reason.
inline constexpr const char* kTextLogNotWritten = "ログファイルを書き込めませんでした";

// Conditions and groups.
inline constexpr const char* kTextConditionsFull = "これ以上条件を追加することはできません。";
inline constexpr const char* kTextDeleteConditions =
    "選択された設定を削除します。\nよろしいですか？";
inline constexpr const char* kTextGroupsFull = "これ以上グループを増やすことはできません。";
inline constexpr const char* kTextDeleteGroup = "グループを削除します。\nよろしいですか？";
