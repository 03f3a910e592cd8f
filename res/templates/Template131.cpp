#include "ui/qt/DialogTemplate.h"
#include "ui/rules/ControlIds.h"

// The name dialog that adds and renames groups.
const DialogTemplate kTemplate131 = {
    131,
    QT_TRANSLATE_NOOP("CNameDlg", "名称入力"),
    83,
    39,
    "ＭＳ Ｐゴシック",
    9,
    {
        {IDC_NAME, ControlKind::EditBox, "", 4, 4, 75, 12, CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {1, ControlKind::DefPushButton, "OK", 11, 21, 32, 14, CS_TABSTOP},
        {2, ControlKind::PushButton, QT_TRANSLATE_NOOP("CNameDlg", "ｷｬﾝｾﾙ"), 47, 21, 32, 14,
         CS_TABSTOP},
    },
    "CNameDlg",
};
