#include "ui/qt/HelpWindow.h"

#include "ui/qt/AboutDlg.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/Resources.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The help window: no owner, so that it outlives the dialog it was opened from and stays
// usable while any dialog is modal; closed only at exit.
QPointer<QWidget>& HelpWindow() {
    static QPointer<QWidget> window;
    return window;
}

QTextBrowser* BrowserOf(QWidget* window) {
    return window ? window->findChild<QTextBrowser*>() : nullptr;
}

QWidget* MakeHelpWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("helpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Quillfen ヘルプ"));
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/quillfen.png")));
    window->resize(560, 480);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    // The main window's own menu with the version box opens with Alt+Space, which window
    // managers keep for themselves: the version box is reachable from here as well.
    auto* about = new QPushButton(QStringLiteral("Quillfen のﾊﾞｰｼﾞｮﾝ情報(&A)..."), window);
    about->setObjectName(QStringLiteral("aboutButton"));
    about->setAutoDefault(false);
    bar->addWidget(about);
    layout->addLayout(bar);
    auto* browser = new QTextBrowser(window);
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(false);
    browser->setAccessibleName(QStringLiteral("ヘルプ"));
    layout->addWidget(browser, 1);
    QObject::connect(about, &QPushButton::clicked, window, [window] {
        CAboutDlg dlg(window);
        ExecDialog(&dlg);
    });
    QObject::connect(browser, &QTextBrowser::sourceChanged, window, [window, browser] {
        const QString title = browser->documentTitle();
        window->setWindowTitle(title.isEmpty() ? QStringLiteral("Quillfen ヘルプ")
                                               : QStringLiteral("Quillfen ヘルプ - ") + title);
    });
    return window;
}
} // namespace

QString HelpPageUrl(int nContext) {
    switch (nContext) {
    case HELP_MAIN:
    case HELP_RESTORE:
    case HELP_CONDITION:
    case HELP_OPTION:
        return QStringLiteral("qrc:/help/%1.html").arg(nContext);
    default:
        return QString();
    }
}

void ShowHelp(QWidget* /*parent*/, int nContext) {
    InitQuillfenResources();
    const QString url = HelpPageUrl(nContext);
    if (url.isEmpty() || !QFile::exists(QStringLiteral(":/help/%1.html").arg(nContext))) {
        return;
    }
    QPointer<QWidget>& window = HelpWindow();
    if (!window) {
        window = MakeHelpWindow();
    }
    BrowserOf(window)->setSource(QUrl(url));
    window->show();
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

QWidget* GetHelpWindow() {
    return HelpWindow();
}

QTextBrowser* GetHelpBrowser() {
    return BrowserOf(HelpWindow());
}

void CloseAllHelp() {
    QPointer<QWidget>& window = HelpWindow();
    if (window) {
        window->close();
        delete window.data();
    }
}

int CountOpenHelp() {
    QWidget* window = HelpWindow();
    return window && window->isVisible() ? 1 : 0;
}
