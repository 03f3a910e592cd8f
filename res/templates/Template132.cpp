#include "ui/qt/DialogTemplate.h"
#include "ui/rules/ControlIds.h"

// The log and plan view; the caption and the button texts are set by the view at opening.
const DialogTemplate kTemplate132 = {
    132,
    QT_TRANSLATE_NOOP("CLogDlg", "ログ表示"),
    187,
    185,
    "ＭＳ Ｐゴシック",
    9,
    {
        {1, ControlKind::DefPushButton, "OK", 114, 166, 32, 14, CS_TABSTOP},
        {IDC_LOG_TREE, ControlKind::TreeView, "", 5, 6, 177, 154,
         CS_BORDER | CS_HASBUTTONS | CS_HASLINES | CS_LINESATROOT | CS_TABSTOP},
        {2, ControlKind::PushButton, QT_TRANSLATE_NOOP("CLogDlg", "ｷｬﾝｾﾙ"), 150, 166, 32, 14,
         CS_TABSTOP},
    },
    "CLogDlg",
};
