#include "ui/qt/DialogTemplate.h"

#include <QtGlobal>

// The version box.
const DialogTemplate kTemplate100 = {
    100,
    QT_TRANSLATE_NOOP("CAboutDlg", "Quillfenのﾊﾞｰｼﾞｮﾝ情報"),
    167,
    33,
    "ＭＳ Ｐゴシック",
    9,
    {
        {-1, ControlKind::Icon, "128", 6, 6, 20, 20},
        {-1, ControlKind::StaticText, "Quillfen Version 0.09", 28, 7, 85, 8},
        // The version box fills in this program's version and Qt's.
        {-1, ControlKind::StaticText, QT_TRANSLATE_NOOP("CAboutDlg", "Linux 版 %1 / Qt %2"), 28, 18,
         100, 8},
        {1, ControlKind::DefPushButton, "OK", 130, 15, 32, 14, CS_TABSTOP | CS_GROUP},
    },
    "CAboutDlg",
};
