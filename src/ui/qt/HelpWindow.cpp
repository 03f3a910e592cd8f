#include "ui/qt/HelpWindow.h"

#include "ui/qt/Resources.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <vector>

namespace {
std::vector<QPointer<QTextBrowser>>& OpenWindows() {
    static std::vector<QPointer<QTextBrowser>> windows;
    return windows;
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

void ShowHelp(QWidget* parent, int nContext) {
    InitQuillfenResources();
    const QString url = HelpPageUrl(nContext);
    if (url.isEmpty() || !QFile::exists(QStringLiteral(":/help/%1.html").arg(nContext))) {
        return;
    }
    QWidget* owner = parent ? parent->window() : nullptr;

    auto& windows = OpenWindows();
    std::erase_if(windows, [](const QPointer<QTextBrowser>& w) { return w.isNull(); });
    QTextBrowser* browser = nullptr;
    for (const auto& window : windows) {
        if (window->parentWidget() == owner) {
            browser = window;
        }
    }
    if (!browser) {
        browser = new QTextBrowser(owner);
        browser->setWindowFlag(Qt::Window, true);
        browser->setAttribute(Qt::WA_DeleteOnClose);
        browser->setWindowTitle(QStringLiteral("Quillfen ヘルプ"));
        browser->setOpenLinks(true);
        browser->setOpenExternalLinks(false);
        browser->resize(560, 480);
        QObject::connect(browser, &QTextBrowser::sourceChanged, browser, [browser] {
            const QString title = browser->documentTitle();
            browser->setWindowTitle(title.isEmpty() ? QStringLiteral("Quillfen ヘルプ")
                                                    : QStringLiteral("Quillfen ヘルプ - ") + title);
        });
        windows.push_back(browser);
    }
    browser->setSource(QUrl(url));
    browser->show();
    browser->raise();
    browser->activateWindow();
}

void CloseAllHelp() {
    for (const auto& window : OpenWindows()) {
        if (window) {
            window->close();
            delete window.data();
        }
    }
    OpenWindows().clear();
}

int CountOpenHelp() {
    int n = 0;
    for (const auto& window : OpenWindows()) {
        if (window && window->isVisible()) {
            ++n;
        }
    }
    return n;
}
