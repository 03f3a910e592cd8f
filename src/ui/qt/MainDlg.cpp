#include "ui/qt/MainDlg.h"

#include "platform/DesktopNotify.h"
#include "platform/Translation.h"
#include "run/RunTexts.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/WindowLanguage.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/DesktopRules.h"
#include "ui/rules/MainWindowRules.h"
#include "ui/rules/WindowTexts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

// The texts the run button and the status line show at times, which they are made wide enough
// for: the run button's caption while Shift is held, and every status of a run (with an error
// count of four digits).
static TextAlternatives StatusAlternatives() {
    TextAlternatives texts{{IDC_EXECUTE, WindowText(kTextPlan)}};
    for (const std::string& status :
         {VerifyStatusText(false), VerifyStatusText(true), ProcessStatusText(false),
          ProcessStatusText(true), DoneStatusText(9999, false), DoneStatusText(0, false),
          DoneStatusText(0, true), VerifyDoneStatusText(0), std::string(Tr(kStatusComparing)),
          std::string(Tr(kTextAborted))}) {
        texts.emplace_back(IDC_STATUS, QString::fromStdString(status));
    }
    return texts;
}

CMainDlg::CMainDlg(std::string strPath, QWidget* parent)
    : QDialog(parent), strIniPath(std::move(strPath)) {
    OnInitDialog();
}

CMainDlg::~CMainDlg() {
    qApp->removeEventFilter(this);
}

void CMainDlg::SetClock(std::function<std::int64_t()> clock) {
    pController->SetClock(std::move(clock));
}

std::int64_t CMainDlg::GetCurrentTime() const {
    return pController->GetCurrentTime();
}

void CMainDlg::OnInitDialog() {
    // 1. The controls of the template; the condition list is our own view.
    BuildDialog(
        this, kTemplate102,
        [](const DialogControl& control, QWidget* parent) {
            return control.nId == IDC_CONDITION_LIST ? new CConditionListCtrl(parent) : nullptr;
        },
        StatusAlternatives());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setAcceptDrops(true);
    listGroup = FindControl<QListWidget>(this, IDC_GROUP_LIST);
    progressRun = FindControl<QProgressBar>(this, IDC_PROGRESS);
    viewCondition = FindControl<CConditionListCtrl>(this, IDC_CONDITION_LIST);
    // The whole template as this font and these texts built it: the window never gets
    // smaller inside.
    sizeTemplate = {width(), height()};
    progressRun->setAccessibleName(WindowText(kTextProgressName));

    // 2. The system menu. The window manager owns the real one, so ours opens with
    // Alt+Space inside the window.
    menuSystem = new QMenu(this);
    menuSystem->addAction(WindowText(kTextMenuRestore), this, [this] { showNormal(); });
    menuSystem->addAction(WindowText(kTextMenuMinimize), this, [this] { showMinimized(); });
    menuSystem->addAction(WindowText(kTextMenuMaximize), this, [this] { showMaximized(); });
    menuSystem->addSeparator();
    menuSystem->addAction(WindowText(kTextMenuClose), this, [this] { close(); });
    const QString strAboutMenu = WindowText(kTextAboutMenu);
    if (!strAboutMenu.isEmpty()) {
        menuSystem->addSeparator();
        QAction* about = menuSystem->addAction(strAboutMenu);
        about->setData(IDM_ABOUTBOX);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    auto* systemKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(systemKey, &QShortcut::activated, this,
            [this] { menuSystem->popup(mapToGlobal(QPoint(0, 0))); });

    // 3. The icon.
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillfen.png")));

    // 4. What the worker shares with the window, and the lock it takes for a run.
    InitRunControl();
    pSettingsLock = std::make_unique<CInstanceLock>(CInstanceLock::ForSettings(strIniPath));

    // 5. The size grip in the client's bottom-right corner.
    gripSize = new QSizeGrip(this);
    gripSize->setObjectName(QString::number(IDC_SIZE_GRIP));
    gripSize->setGeometry(width() - 16, height() - 16, 16, 16);
    gripSize->setAccessibleName(WindowText(kTextSizeGripName));
    gripSize->show();
    const int nClientWidth = width();
    const int nClientHeight = height();

    // 6. The list view's margins, kept while the window is resized.
    nListDx = viewCondition->width() - nClientWidth;
    nListDy = viewCondition->height() - nClientHeight;

    // 7. Options and window rectangle; the default rectangle is the template's client area.
    if (const SettingsResult loaded = state.Load(strIniPath, nClientWidth, nClientHeight);
        !loaded) {
        const std::string error = SettingsProblemText(loaded);
        // Saving over a file we could not read would lose it: keep it as it is.
        bLoadFailed = true;
        AfxMessageBox(this,
                      WindowText(kTextLoadFailed)
                          .arg(QString::fromStdString(strIniPath), QString::fromStdString(error)),
                      MB_ICONERROR);
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    ApplyMinimumSize();
    ApplyPlacement();

    // 8. Columns. The display modes stay as stored, so that the option dialog can show a
    // hand-edited value as it is; the list itself reads an unknown mode as mode 0.
    const CSettings& settings = state.GetSettings();
    viewCondition->SetupColumns(settings.nNameCol, settings.nFolderCol, settings.nOptionCol,
                                settings.nDateCol, settings.nOptionMode, settings.nDateMode);

    // 9. Groups, "(すべて)" first and selected.
    FillGroupList();

    // 10. "(すべて)" shows every condition in list order.
    int nItem = 0;
    for (BackupCondition* pCondition : state.GetConditions()) {
        viewCondition->InsertCondition(nItem++, pCondition);
    }
    UpdateControls(MODE_NONE);

    ConnectCommands();
    qApp->installEventFilter(this);
    WatchSettingsFile();
}

void CMainDlg::ConnectCommands() {
    const auto button = [this](int nId, void (CMainDlg::*slot)()) {
        if (auto* pushButton = FindControl<QPushButton>(this, nId)) {
            connect(pushButton, &QPushButton::clicked, this, slot);
        }
    };
    button(IDC_MAIN_DEFAULT, &CMainDlg::OnDefaultButton);
    button(IDC_GROUP_ADD, &CMainDlg::OnGroupAdd);
    button(IDC_GROUP_RENAME, &CMainDlg::OnGroupRename);
    button(IDC_GROUP_DELETE, &CMainDlg::OnGroupDelete);
    button(IDC_GROUP_UP, &CMainDlg::OnGroupUp);
    button(IDC_GROUP_DOWN, &CMainDlg::OnGroupDown);
    button(IDC_GROUP_SORT, &CMainDlg::OnGroupSort);
    button(IDC_EXECUTE, &CMainDlg::OnExecute);
    button(IDC_RESTORE, &CMainDlg::OnRestore);
    button(IDC_ABORT, &CMainDlg::OnAbort);
    button(IDC_EDIT, &CMainDlg::OnEdit);
    button(IDC_NEW, &CMainDlg::OnNew);
    button(IDC_DELETE, &CMainDlg::OnDelete);
    button(IDC_UP, &CMainDlg::OnUp);
    button(IDC_DOWN, &CMainDlg::OnDown);
    button(IDC_OPTION, &CMainDlg::OnOption);
    button(IDC_LOG, &CMainDlg::OnLog);
    button(1, &CMainDlg::OnOK);
    button(IDC_HELP, &CMainDlg::OnHelp);
    button(2, &CMainDlg::reject);

    connect(listGroup, &QListWidget::currentRowChanged, this, &CMainDlg::OnGroupSelChange);
    connect(viewCondition, &QTreeWidget::itemSelectionChanged, this,
            [this] { UpdateControls(MODE_FROM_SELECTION); });
    viewCondition->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(viewCondition, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        OnContextMenu(viewCondition->viewport()->mapToGlobal(pos));
    });
    connect(viewCondition, &CConditionListCtrl::itemDoubleClickedAt, this,
            &CMainDlg::OnListDoubleClick);
}

void CMainDlg::GetCommandState(int nMode, bool& bIdle, bool& bSome, bool& bOne) const {
    const CommandState command = ::GetCommandState(nMode, viewCondition->GetSelectedCount());
    bIdle = command.bIdle;
    bSome = command.bSome;
    bOne = command.bOne;
}

void CMainDlg::UpdateControls(int nMode) {
    if (nMode != MODE_RUNNING) {
        // Shift may have been released while another window had the keyboard (the plan view,
        // a dialog): the caption follows the key as it is now, not the last key event seen.
        UpdateRunButtonText();
    }
    const auto states = GetControlStates(nMode, viewCondition->GetSelectedCount(),
                                         state.GetSelectedGroup(), state.GetGroupCount());
    for (const auto& [nId, bEnabled] : states) {
        if (QWidget* control = FindControl<QWidget>(this, nId)) {
            control->setEnabled(bEnabled);
        }
    }
}

void CMainDlg::UpdateGroupButtons() {
    const GroupButtonState buttons = state.GetGroupButtons();
    FindControl<QPushButton>(this, IDC_GROUP_UP)->setEnabled(buttons.bUp);
    FindControl<QPushButton>(this, IDC_GROUP_DOWN)->setEnabled(buttons.bDown);
}

QRect CMainDlg::GetWindowRect() const {
    return frameGeometry();
}

FrameExtent CMainDlg::GetFrameExtent() const {
    const QSize frame = frameGeometry().size() - size();
    return {std::max(0, frame.width()), std::max(0, frame.height())};
}

void CMainDlg::ApplyMinimumSize() {
    // The minimum is of the outer window; the frame is known only once the window is framed.
    const ClientSize minimum = MinimumClientSize(GetFrameExtent(), sizeTemplate);
    setMinimumSize(minimum.nWidth, minimum.nHeight);
}

void CMainDlg::ApplyPlacement() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const WindowRect work{available.left(), available.top(), available.left() + available.width(),
                          available.top() + available.height()};
    placedRect = PlaceWindowRect(state.GetWindowRect(), work);
    ApplyPlacedRect();
}

void CMainDlg::ApplyPlacedRect() {
    const ClientSize client = ClientSizeForOuter(placedRect, GetFrameExtent());
    // move() places the outer top-left corner, frame included.
    move(placedRect.left, placedRect.top);
    resize(client.nWidth, client.nHeight);
}

void CMainDlg::LayoutControls() {
    const int cw = width();
    const int ch = height();
    if (gripSize) {
        gripSize->move(cw - 16, ch - 16);
    }
    if (viewCondition) {
        viewCondition->resize(cw + nListDx, ch + nListDy);
    }
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutControls();
}

void CMainDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!bPlacedFrame && !event->spontaneous()) {
        // A window manager frames the window some time after it is shown; until then the
        // outer size is unknown. Look again as the frame arrives (it moves the window) and a
        // few times besides, since not every window manager moves it.
        ApplyFrameGeometry();
        for (int nDelay : {0, 50, 200, 500, 1000, 2000}) {
            QTimer::singleShot(nDelay, this, [this] { ApplyFrameGeometry(); });
        }
    }
}

void CMainDlg::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!bPlacedFrame && isVisible()) {
        ApplyFrameGeometry();
    }
}

void CMainDlg::ApplyFrameGeometry() {
    if (bPlacedFrame || !isVisible()) {
        return;
    }
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull() || frame.width() < 0 || frame.height() < 0) {
        return;
    }
    // Now that the frame is known, the outer rectangle is the one the rule placed, and the
    // minimum holds for the outer size.
    bPlacedFrame = true;
    ApplyMinimumSize();
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        ApplyPlacedRect();
    }
}

void CMainDlg::OnSysCommand(int nId) {
    if ((nId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        ExecDialog(&dlgAbout);
    }
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (keyEvent->key() == Qt::Key_Shift && widget && widget->window() == this) {
            if (auto* run = FindControl<QPushButton>(this, IDC_EXECUTE)) {
                run->setText(WindowText(event->type() == QEvent::KeyPress ? kTextPlan : kTextRun));
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CMainDlg::UpdateRunButtonText() {
    if (auto* run = FindControl<QPushButton>(this, IDC_EXECUTE)) {
        const bool bShift = CurrentModifiers().testFlag(Qt::ShiftModifier);
        run->setText(WindowText(bShift ? kTextPlan : kTextRun));
    }
}

void CMainDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        UpdateRunButtonText();
        // A scheduled run may have ended while the user looked elsewhere.
        ReloadStamps();
    }
    if (event->type() == QEvent::LocaleChange && viewCondition) {
        // Date and time texts follow the new regional settings at once.
        viewCondition->viewport()->update();
        viewCondition->viewport()->repaint();
    }
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter belongs to the hidden default button: it presses nothing else.
        if (!event->modifiers().testFlag(Qt::AltModifier)) {
            OnDefaultButton();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CMainDlg::OnDefaultButton() {
    viewCondition->EnableToolTips(true);
}

void CMainDlg::OnHelp() {
    ShowHelp(this, HELP_MAIN);
}

void CMainDlg::NotifyRunEnd() {
    const bool bHidden = !isVisible();
    const bool bMinimized = isMinimized();
    // A minimised window may keep the keyboard on some platforms; nobody looks at it all the
    // same.
    const bool bActive = !bHidden && !bMinimized && isActiveWindow();
    if (!runClock.isValid() ||
        !ShouldNotifyRunEnd(runClock.elapsed(), nLongRunMs, bMinimized, bHidden, bActive)) {
        return;
    }
    const auto* status = FindControl<QLabel>(this, IDC_STATUS);
    // The runner's notifications go the same way; on a thread of their own, so that a slow
    // server never holds up the window.
    const std::string strBus =
        strNotifyBus.isEmpty() ? FindSessionBusAddress() : strNotifyBus.toStdString();
    PostDesktopNotificationDetached(strBus, "Quillfen",
                                    status ? status->text().toStdString() : std::string());
}

void CMainDlg::OnEndSession() {
    if (bDestroyed) {
        return;
    }
    bEndingSession = true;
    // Each modal dialog runs a loop of its own, which has to end before this window can:
    // close the innermost, and come back once its loop has returned.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        QTimer::singleShot(0, this, &CMainDlg::OnEndSession);
        return;
    }
    if (IsRunInProgress()) {
        // As the exit rule asks: no run goes on behind a closed window.
        OnAbort();
    }
    if (IsRunInProgress()) {
        QTimer::singleShot(50, this, &CMainDlg::OnEndSession);
        return;
    }
    done(QDialog::Accepted);
}

void CMainDlg::BringToFront() {
    if (bSavePending) {
        // Started again while waiting to save: the window comes back as it was.
        CancelPendingSave();
    }
    QWidget* target = QApplication::activeModalWidget();
    if (!target || !target->isVisible()) {
        target = this;
    }
    if (!target->isVisible()) {
        // Hidden while the condition dialog is open, and that dialog is the one to show.
        return;
    }
    if (target->isMinimized()) {
        target->showNormal();
    }
    target->raise();
    target->activateWindow();
}

void CMainDlg::OnOK() {
    if (IsRunInProgress()) {
        return;
    }
    // A clean file: the shut-down writes it afresh, without stale keys.
    bCleanSave = CurrentModifiers().testFlag(Qt::ShiftModifier);
    accept();
}

void CMainDlg::reject() {
    if (IsRunInProgress()) {
        return;
    }
    QDialog::reject();
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    if (IsRunInProgress()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CMainDlg::done(int r) {
    if (IsRunInProgress() || bSavePending) {
        return;
    }
    if (!bDestroyed) {
        CollectWindowState();
        if (!LockSettingsForSave()) {
            // A scheduled run holds the file: the window goes now and saves as soon as the run
            // has written its stamps, so that neither loses anything.
            nPendingResult = r;
            bSavePending = true;
            hide();
            timerSavePending->start();
            return;
        }
    }
    OnDestroy();
    QDialog::done(r);
}

void CMainDlg::CollectWindowState() {
    const QRect rect = GetWindowRect();
    state.SetWindowRect(
        {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
    CSettings& settings = state.GetSettings();
    viewCondition->GetColumnWidths(settings.nNameCol, settings.nFolderCol, settings.nOptionCol,
                                   settings.nDateCol);
}

void CMainDlg::OnDestroy() {
    if (bDestroyed) {
        return;
    }
    bDestroyed = true;
    ShutdownRunControl();
    if (bLoadFailed) {
        if (bCleanSave) {
            // The file could not be read; the user asked for a clean one all the same.
            std::remove(strIniPath.c_str());
        }
        pSettingsLock->Release();
        return;
    }
    const SettingsResult saved =
        state.Save(strIniPath, bCleanSave ? SaveMode::Fresh : SaveMode::KeepOtherKeys);
    pSettingsLock->Release();
    if (!saved) {
        const std::string error = SettingsProblemText(saved);
        bSaveFailed = true;
        if (bEndingSession) {
            // Nobody is there to answer a message while the desktop logs out.
            std::fprintf(stderr, "quillfen: %s: %s\n", strIniPath.c_str(), error.c_str());
            return;
        }
        AfxMessageBox(this,
                      WindowText(kTextSaveFailed)
                          .arg(QString::fromStdString(strIniPath), QString::fromStdString(error)),
                      MB_ICONERROR);
    }
}
