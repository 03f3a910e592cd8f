#include "ui/qt/DialogTemplate.h"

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
        {1023, ControlKind::StaticText, "バックアップ元フォルダ(&F)", 5, 38, 306, 27},
        {1024, ControlKind::EditBox, "", 5, 49, 288, 12, CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {1025, ControlKind::PushButton, "...", 296, 49, 14, 12, CS_TABSTOP},
        {1026, ControlKind::StaticText, "バックアップ先フォルダ(&T)", 5, 71, 306, 27},
        {1027, ControlKind::ComboBox, "", 5, 82, 288, 83, CS_AUTOHSCROLL | CS_VSCROLL | CS_TABSTOP},
        {1028, ControlKind::PushButton, "...", 296, 83, 14, 12, CS_TABSTOP},
        {-1, ControlKind::StaticText, "名前(&N)", 5, 5, 24, 8},
        {1021, ControlKind::EditBox, "", 5, 16, 172, 12, CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {1030, ControlKind::StaticText, "対象ファイル(&G)", 5, 105, 151, 27},
        {1031, ControlKind::ComboBox, "", 5, 116, 151, 83,
         CS_AUTOHSCROLL | CS_VSCROLL | CS_TABSTOP},
        {1032, ControlKind::StaticText, "除外ファイル(&E)", 160, 105, 151, 27},
        {1033, ControlKind::ComboBox, "", 160, 116, 151, 83,
         CS_AUTOHSCROLL | CS_VSCROLL | CS_TABSTOP},
        {1022, ControlKind::PushButton, "↑", 152, 32, 13, 14, CS_TABSTOP},
        {1029, ControlKind::PushButton, "↓", 152, 65, 13, 14, CS_TABSTOP},
        {-1, ControlKind::GroupBox, "オプション", 5, 138, 108, 48},
        {1034, ControlKind::CheckBox, "サブフォルダも処理する(&S)", 13, 152, 94, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {1035, ControlKind::CheckBox, "同期する(&Y)", 13, 168, 51, 10, CS_AUTOCHECK | CS_TABSTOP},
        {-1, ControlKind::StaticText,
         "(そのまま):\t\"abc.txt\"\r\nShift:\t\t\"*.txt\"\r\nAlt:\t\t\"abc.*\"\r\nShift+Alt\t\"a*.*"
         "\"\r\n"
         "Ctrl:\t\t→ 追加",
         122, 138, 78, 41, CS_SUNKEN},
        {1036, ControlKind::CheckBox, "常に手前に表示(&M)", 213, 11, 73, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {1, ControlKind::DefPushButton, "OK", 209, 172, 32, 14, CS_TABSTOP},
        {2, ControlKind::PushButton, "ｷｬﾝｾﾙ", 244, 172, 32, 14, CS_TABSTOP},
        {1017, ControlKind::PushButton, "ﾍﾙﾌﾟ(&H)", 279, 172, 32, 14, CS_TABSTOP},
    },
};
