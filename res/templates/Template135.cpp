#include "ui/qt/DialogTemplate.h"
#include "ui/rules/ControlIds.h"

// The restore confirmation; the three check boxes choose which settings of the condition stay
// in effect for the reverse run; below them the point in time to restore.
const DialogTemplate kTemplate135 = {
    135,
    QT_TRANSLATE_NOOP("CRestoreDlg", "復元"),
    167,
    185,
    "ＭＳ Ｐゴシック",
    9,
    {
        {1, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("CRestoreDlg", "実行(&C)"), 60, 165, 32,
         14, CS_TABSTOP},
        {2, ControlKind::PushButton, QT_TRANSLATE_NOOP("CRestoreDlg", "ｷｬﾝｾﾙ"), 95, 165, 32, 14,
         CS_TABSTOP},
        {IDC_HELP, ControlKind::PushButton, QT_TRANSLATE_NOOP("CRestoreDlg", "ﾍﾙﾌﾟ(&H)"), 130, 165,
         32, 14, CS_TABSTOP},
        {-1, ControlKind::StaticText,
         QT_TRANSLATE_NOOP("CRestoreDlg",
                           "選択されたバックアップ条件の復元を行います。\r\n"
                           "元フォルダと先フォルダを入れ替えてバックアップ動作を行います。"
                           "十分に注意してから行ってください。\r\n"
                           "以下のオプションが使用できます。これらは、元のバックアップ条件で有効"
                           "であった場合に復元動作でも有効にするか指定します。\r\n"
                           "処理内容を表示するには[確認]を押してください。"),
         5, 6, 157, 57, CS_SUNKEN},
        {-1, ControlKind::GroupBox, QT_TRANSLATE_NOOP("CRestoreDlg", "オプション"), 5, 67, 157, 65},
        {IDC_USE_TARGET, ControlKind::CheckBox,
         QT_TRANSLATE_NOOP("CRestoreDlg", "対象ファイルを有効にする(&T)"), 14, 81, 100, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {IDC_USE_EXCLUDE, ControlKind::CheckBox,
         QT_TRANSLATE_NOOP("CRestoreDlg", "除外ファイルを有効にする(&E)"), 14, 97, 100, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {IDC_USE_SYNC, ControlKind::CheckBox,
         QT_TRANSLATE_NOOP("CRestoreDlg", "同期を有効にする(&S)"), 14, 113, 77, 10,
         CS_AUTOCHECK | CS_TABSTOP},
        {-1, ControlKind::StaticText, QT_TRANSLATE_NOOP("CRestoreDlg", "復元する時点(&A)"), 5, 137,
         80, 8},
        {IDC_RESTORE_AS_OF, ControlKind::ComboBox, "", 5, 147, 157, 120, CS_VSCROLL | CS_TABSTOP},
        {IDC_RESTORE_CONFIRM, ControlKind::PushButton, QT_TRANSLATE_NOOP("CRestoreDlg", "確認(&K)"),
         24, 165, 32, 14, CS_TABSTOP},
    },
    "CRestoreDlg",
};
