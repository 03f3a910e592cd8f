#include "ui/qt/Application.h"

#include "ui/qt/Resources.h"

#include <QApplication>
#include <QDialog>

void PrepareApplication() {
    InitQuillfenResources();
    // Closing the condition dialog while the main window is hidden must not count as closing
    // the last window and end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

int RunMainWindow(QDialog& dlg) {
    int nResult = QDialog::Rejected;
    const QMetaObject::Connection finished =
        QObject::connect(&dlg, &QDialog::finished, QCoreApplication::instance(), [&](int r) {
            nResult = r;
            QCoreApplication::quit();
        });
    dlg.show();
    QCoreApplication::exec();
    QObject::disconnect(finished);
    return nResult;
}
