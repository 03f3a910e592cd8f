#include "ui/qt/Resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must stand outside any namespace.
static void RegisterResources() {
    Q_INIT_RESOURCE(quillfen);
}

void InitQuillfenResources() {
    static const bool bDone = (RegisterResources(), true);
    (void)bDone;
}
