#include "ui/qt/HelpWindow.h"

#include "platform/UiLanguage.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/Resources.h"
#include "ui/qt/WindowLanguage.h"
#include "ui/rules/DesktopRules.h"

#include "ui/rules/WindowTexts.h"
#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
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

struct SettingsFileShown {
    QString path;
    bool bBesideExe = false;
};
SettingsFileShown& ShownSettingsFile() {
    static SettingsFileShown shown;
    return shown;
}

// The settings file in use, above the page: a user who finds conditions that are not theirs
// sees which file they come from, and why that one.
void ShowSettingsFile(QWidget* window) {
    auto* label = window->findChild<QLabel*>(QStringLiteral("settingsFileLabel"));
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("settingsFile"));
    auto* note = window->findChild<QLabel*>(QStringLiteral("settingsFileNote"));
    if (!label || !field || !note) {
        return;
    }
    const SettingsFileShown& shown = ShownSettingsFile();
    label->setVisible(!shown.path.isEmpty());
    field->setVisible(!shown.path.isEmpty());
    note->setVisible(!shown.path.isEmpty() && shown.bBesideExe);
    field->setText(shown.path);
    field->setCursorPosition(0);
    field->setAccessibleDescription(note->isVisibleTo(window) ? note->text() : QString());
}

// The room a window manager's frame takes around a resizable window, before the window has one
// of its own: the widest frame of the windows shown (a fixed dialog's frame has no handles).
QSize FrameOfShownWindows() {
    QSize frame(0, 0);
    for (const QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown->isVisible()) {
            frame = frame.expandedTo(shown->frameGeometry().size() - shown->size());
        }
    }
    return frame;
}

// A frame this much larger than its window, as window managers draw one: thin sides and
// bottom, the rest a title bar on top.
QMargins GuessedMargins(const QSize& extra) {
    const int nSide = std::max(0, extra.width() / 2);
    return {nSide, std::max(0, extra.height() - nSide), std::max(0, extra.width() - nSide), nSide};
}

// A window's frame on the screen. Qt may not know the frame of a window framed while the
// machine was busy: its frame rectangle then has the inside's corner, or no size at all. The
// inside is always right; what Qt says is taken only where it holds together, otherwise its
// size with a frame drawn as usual, or the frame given.
QRect FrameOf(const QWidget* window, const QMargins& fallback) {
    const QRect inside = window->geometry();
    const QRect frame = window->frameGeometry();
    if (frame.contains(inside) && frame.topLeft() != inside.topLeft()) {
        return frame;
    }
    const QSize extra = frame.size() - inside.size();
    if (extra.width() >= 0 && extra.height() > 0) {
        return inside.marginsAdded(GuessedMargins(extra));
    }
    return inside.marginsAdded(fallback);
}

// Where a window of this outer size goes beside its owner, wholly on the work area.
WindowRect BesideOwner(const QRect& ownerFrame, const QSize& outer, const QRect& available) {
    return PlaceBesideOwner(
        {ownerFrame.left(), ownerFrame.top(), ownerFrame.left() + ownerFrame.width(),
         ownerFrame.top() + ownerFrame.height()},
        outer.width(), outer.height(),
        {available.left(), available.top(), available.left() + available.width(),
         available.top() + available.height()});
}

// Places a window once more when its frame arrives, and when its owner, itself just opened,
// moves as its own frame arrives: beside the owner with the real sizes, or at its place when
// the window manager put the inside there. It lives a few seconds after the window stands
// where it belongs, and then a window the user drags stays where it is dragged.
class CFramePlacement : public QObject {
public:
    CFramePlacement(QWidget* window, QWidget* owner, QPoint target, QSize outer, QRect available)
        : QObject(window), pWindow(window), pOwner(owner), ptTarget(target), szOuter(outer),
          rcAvailable(available) {
        rcOwner = OwnerFrame();
        window->installEventFilter(this);
        if (owner) {
            owner->installEventFilter(this);
        }
        for (int nDelay : {0, 100, 300, 1000, 3000}) {
            QTimer::singleShot(nDelay, this, &CFramePlacement::Settle);
        }
        QTimer::singleShot(15000, this, &QObject::deleteLater);
    }

    void Settle() {
        const QRect frame = pWindow->frameGeometry();
        if (frame.size() == pWindow->size()) {
            return; // not framed yet
        }
        const QRect owner = OwnerFrame();
        const QRect area = rcAvailable;
        const WindowRect again =
            frame.size() == szOuter && owner == rcOwner
                ? FitIntoWorkArea({ptTarget.x(), ptTarget.y(), ptTarget.x() + frame.width(),
                                   ptTarget.y() + frame.height()},
                                  {area.left(), area.top(), area.left() + area.width(),
                                   area.top() + area.height()})
                : BesideOwner(owner, frame.size(), rcAvailable);
        szOuter = frame.size();
        rcOwner = owner;
        ptTarget = {again.left, again.top};
        if (frame.topLeft() == ptTarget) {
            if (!bSettled) {
                bSettled = true;
                QTimer::singleShot(3000, this, &QObject::deleteLater);
            }
            return;
        }
        // A window manager that will not put it there is not fought for long.
        if (++nMoves <= 4) {
            pWindow->move(ptTarget);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool bGeometry = event->type() == QEvent::Move || event->type() == QEvent::Resize;
        if (bGeometry && (watched == pOwner || (watched == pWindow && !bSettled))) {
            QTimer::singleShot(0, this, &CFramePlacement::Settle);
        }
        return false;
    }

private:
    // The owner's frame as Qt knows it where that holds together; otherwise its inside with
    // the frame this window has (or the guess, before it has one).
    QRect OwnerFrame() const {
        if (!pOwner || !pOwner->isVisible()) {
            return rcAvailable;
        }
        const QRect frame = pWindow->frameGeometry();
        const QRect inside = pWindow->geometry();
        const QMargins margins =
            frame.contains(inside) && frame.size() != inside.size()
                ? QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom())
                : GuessedMargins(szOuter - pWindow->size());
        return FrameOf(pOwner, margins);
    }

    QWidget* pWindow;
    QPointer<QWidget> pOwner;
    QPoint ptTarget;
    QSize szOuter;
    QRect rcOwner;
    QRect rcAvailable;
    int nMoves = 0;
    bool bSettled = false;
};

// A window opened for an owner opens beside it, wholly on the owner's screen, so that both can
// be read.
void PlaceBesideAsker(QWidget* window, QWidget* asker) {
    QWidget* owner = asker ? asker->window() : nullptr;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QRect ownerFrame = owner && owner->isVisible()
                                 ? FrameOf(owner, GuessedMargins(FrameOfShownWindows()))
                                 : available;
    const QSize outer = window->size() + FrameOfShownWindows();
    const WindowRect placed = BesideOwner(ownerFrame, outer, available);
    if (placed.Width() < outer.width() || placed.Height() < outer.height()) {
        window->resize(placed.Width() - (outer.width() - window->width()),
                       placed.Height() - (outer.height() - window->height()));
    }
    // move() places the outer top-left corner, frame included.
    window->move(placed.left, placed.top);
    // A window manager frames the window a moment after it is shown (on a loaded machine,
    // seconds after), and may then put the frame where the inside was to go, or give it a
    // frame larger than the guess: once the frame is there, the window is placed again with
    // its real outer size. The frame's arrival moves the window; the timers serve a window
    // manager that does not move it.
    new CFramePlacement(window, owner, {placed.left, placed.top}, outer, available);
}

QWidget* MakeHelpWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("helpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QCoreApplication::translate("HelpWindow", "Quillfen ヘルプ"));
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/quillfen.png")));
    window->resize(560, 480);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    // The settings file on a row of its own, so that its path has the window's width; a
    // longer path scrolls in its field rather than widen the window past the screen.
    auto* fileRow = new QHBoxLayout;
    auto* fileLabel =
        new QLabel(QCoreApplication::translate("HelpWindow", "設定ファイル:"), window);
    fileLabel->setObjectName(QStringLiteral("settingsFileLabel"));
    auto* file = new QLineEdit(window);
    file->setObjectName(QStringLiteral("settingsFile"));
    file->setReadOnly(true);
    file->setFrame(false);
    file->setAccessibleName(QCoreApplication::translate("HelpWindow", "設定ファイル"));
    file->setMinimumWidth(80);
    fileLabel->setBuddy(file);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(file, 1);
    layout->addLayout(fileRow);
    auto* bar = new QHBoxLayout;
    auto* note = new QLabel(
        QCoreApplication::translate(
            "HelpWindow",
            "プログラムと同じフォルダに Quillfen.ini があるため、そのファイルを使っています。"),
        window);
    note->setObjectName(QStringLiteral("settingsFileNote"));
    note->setWordWrap(true);
    note->hide();
    bar->addWidget(note, 1);
    bar->addStretch();
    // The main window's own menu with the version box opens with Alt+Space, which window
    // managers keep for themselves: the version box is reachable from here as well.
    auto* about = new QPushButton(WindowText(kTextAboutMenu), window);
    about->setObjectName(QStringLiteral("aboutButton"));
    about->setAutoDefault(false);
    bar->addWidget(about);
    layout->addLayout(bar);
    auto* browser = new QTextBrowser(window);
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(false);
    browser->setAccessibleName(QCoreApplication::translate("HelpWindow", "ヘルプ"));
    layout->addWidget(browser, 1);
    // Esc closes help as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    QObject::connect(about, &QPushButton::clicked, window, [window] {
        CAboutDlg dlg(window);
        ExecDialog(&dlg);
    });
    QObject::connect(browser, &QTextBrowser::sourceChanged, window, [window, browser] {
        const QString title = browser->documentTitle();
        window->setWindowTitle(
            title.isEmpty()
                ? QCoreApplication::translate("HelpWindow", "Quillfen ヘルプ")
                : QCoreApplication::translate("HelpWindow", "Quillfen ヘルプ - ") + title);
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
        break;
    default:
        return QString();
    }
    // The page in the user's language where there is one, the Japanese one elsewhere.
    const QString language = QString::fromStdString(GetUiLanguage());
    const QString translated = QStringLiteral("/help/%1/%2.html").arg(language).arg(nContext);
    if (!language.isEmpty() && QFile::exists(QLatin1Char(':') + translated)) {
        return QStringLiteral("qrc") + QLatin1Char(':') + translated;
    }
    return QStringLiteral("qrc:/help/%1.html").arg(nContext);
}

void SetSettingsFileShown(const QString& path, bool bBesideExe) {
    ShownSettingsFile() = {path, bBesideExe};
    if (QWidget* window = HelpWindow()) {
        ShowSettingsFile(window);
    }
}

void ShowHelp(QWidget* parent, int nContext) {
    InitQuillfenResources();
    const QString url = HelpPageUrl(nContext);
    if (url.isEmpty() || !QFile::exists(url.mid(3))) {
        return;
    }
    QPointer<QWidget>& window = HelpWindow();
    if (!window) {
        window = MakeHelpWindow();
    }
    ShowSettingsFile(window);
    BrowserOf(window)->setSource(QUrl(url));
    if (!window->isVisible()) {
        PlaceBesideAsker(window, parent);
    }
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
