#include "ui/qt/DialogTemplate.h"

#include <QtGlobal>

// The version box.
const DialogTemplate kTemplate100 = {
    100,
    "Quillfenのﾊﾞｰｼﾞｮﾝ情報",
    167,
    33,
    "ＭＳ Ｐゴシック",
    9,
    {
        {-1, ControlKind::Icon, "128", 6, 6, 20, 20},
        {-1, ControlKind::StaticText, "Quillfen Version 0.09", 28, 7, 85, 8},
        {-1, ControlKind::StaticText, "Linux 版 " QUILLFEN_VERSION " / Qt " QT_VERSION_STR, 28, 18,
         100, 8},
        {1, ControlKind::DefPushButton, "OK", 130, 15, 32, 14, CS_TABSTOP | CS_GROUP},
    },
};
