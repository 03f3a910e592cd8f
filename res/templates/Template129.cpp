#include "ui/qt/DialogTemplate.h"
#include "ui/rules/ControlIds.h"

// The condition settings dialog. The order of the controls is the tab order; the labels of
// the source, the destination and the two pattern fields take dropped files.
const DialogTemplate kTemplate129 = {
    129,
    "Backup条件設定",
    315,
    191,
    "ＭＳ Ｐゴシック",
    9,
    {
        {IDC_FROM_LABEL, ControlKind::StaticText, "バックアップ元フォルダ(&F)", 5, 38, 306, 27},
        {IDC_FROM, ControlKind::EditBox, "", 5, 49, 288, 12,
         CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {IDC_FROM_BROWSE, ControlKind::PushButton, "...", 296, 49, 14, 12, CS_TABSTOP},
        {IDC_TO_LABEL, ControlKind::StaticText, "バックアップ先フォルダ(&T)", 5, 71, 306, 27},
        {IDC_TO, ControlKind::ComboBox, "", 5, 82, 288, 83,
         CS_AUTOHSCROLL | CS_VSCROLL | CS_TABSTOP},
        {IDC_TO_BROWSE, ControlKind::PushButton, "...", 296, 83, 14, 12, CS_TABSTOP},
        {-1, ControlKind::StaticText, "名前(&N)", 5, 5, 24, 8},
        {IDC_NAME, ControlKind::EditBox, "", 5, 16, 172, 12,
         CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {IDC_TARGET_LABEL, ControlKind::StaticText, "対象ファイル(&G)", 5, 105, 151, 27},
        {IDC_TARGET, ControlKind::ComboBox, "", 5, 116, 151, 83,
         CS_AUTOHSCROLL | CS_VSCROLL | CS_TABSTOP},
        {IDC_EXCLUDE_LABEL, ControlKind::StaticText, "除外ファイル(&E)", 160, 105, 151, 27},
        {IDC_EXCLUDE, ControlKind::ComboBox, "", 160, 116, 151, 83,
         CS_AUTOHSCROLL | CS_VSCROLL | CS_TABSTOP},
        {IDC_PATH_UP, ControlKind::PushButton, "↑", 152, 32, 13, 14, CS_TABSTOP},
        {IDC_PATH_DOWN, ControlKind::PushButton, "↓", 152, 65, 13, 14, CS_TABSTOP},
        {-1, ControlKind::GroupBox, "オプション", 5, 138, 108, 48},
        {IDC_SUBFOLDER, ControlKind::CheckBox, "サブフォルダも処理する(&S)", 13, 152, 94, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {IDC_SYNC, ControlKind::CheckBox, "同期する(&Y)", 13, 168, 51, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {-1, ControlKind::StaticText,
         "(そのまま):\t\"abc.txt\"\r\nShift:\t\t\"*.txt\"\r\nAlt:\t\t\"abc.*\"\r\nShift+Alt\t\"a*.*"
         "\"\r\n"
         "Ctrl:\t\t→ 追加",
         122, 138, 78, 41, CS_SUNKEN},
        {IDC_TOPMOST, ControlKind::CheckBox, "常に手前に表示(&M)", 213, 11, 73, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {1, ControlKind::DefPushButton, "OK", 209, 172, 32, 14, CS_TABSTOP},
        {2, ControlKind::PushButton, "ｷｬﾝｾﾙ", 244, 172, 32, 14, CS_TABSTOP},
        {IDC_HELP, ControlKind::PushButton, "ﾍﾙﾌﾟ(&H)", 279, 172, 32, 14, CS_TABSTOP},
    },
};
