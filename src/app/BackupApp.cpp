#include "BackupApp.h"

#include "model/Settings.h"
#include "platform/Paths.h"
#include "run/RunTexts.h"
#include "ui/qt/Application.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/MainDlg.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/WindowLanguage.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>

CBackupApp::CBackupApp(int& argc, char** argv)
    : signalPipe(std::make_unique<CSignalPipe>()), app(std::make_unique<QApplication>(argc, argv)) {
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    PrepareApplication();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillfen.png")));
}

CBackupApp::~CBackupApp() = default;

void CBackupApp::LoadTranslation() {
    // The user's language where it has catalogues; the Japanese source texts elsewhere, and
    // Qt's own buttons and dialogs follow them.
    LoadWindowLanguage();
}

namespace {

// One window per session, whatever settings it would use. False when another window holds
// it: this start ends at once and silently, and lets that one come forward.
bool TakeSessionWindowLock(std::unique_ptr<CInstanceLock>& windowLock) {
    const std::string windowLockPath = CInstanceLock::GetWindowLockPath();
    if (windowLockPath.empty()) {
        return true;
    }
    windowLock = std::make_unique<CInstanceLock>(windowLockPath);
    if (!windowLock->Acquire(CInstanceLock::Kind::Window) &&
        windowLock->GetHolder() != CInstanceLock::Kind::None) {
        if (windowLock->GetHolder() == CInstanceLock::Kind::Window) {
            RequestRaise(windowLock->GetHolderPid());
        }
        return false;
    }
    // A runtime folder without room for the lock: the settings lock still guards.
    return true;
}

// And one window per settings file, whatever its environment. Its lock lies beside the file,
// so a first start makes the settings folder here. False when a window of another session has
// the same file: this one ends silently, as a second copy.
bool TakeSettingsWindowLock(const std::string& strIniPath, std::unique_ptr<CInstanceLock>& lock) {
    CreateParentFolders(strIniPath);
    lock = std::make_unique<CInstanceLock>(CInstanceLock::GetSettingsWindowLockPath(strIniPath));
    return lock->Acquire(CInstanceLock::Kind::Window) ||
           lock->GetHolder() == CInstanceLock::Kind::None;
}

// The window takes the settings lock only while it runs conditions or writes the file, so
// that a scheduled run goes ahead beside an idle window; a run going on now is said. False
// when the window is not to start.
bool NoRunOnSettings(const std::string& strIniPath) {
    CInstanceLock settingsLock = CInstanceLock::ForSettings(strIniPath);
    if (settingsLock.Acquire(CInstanceLock::Kind::Window)) {
        return true;
    }
    if (settingsLock.GetHolder() == CInstanceLock::Kind::None) {
        // The lock file cannot be made: run unguarded rather than not at all.
        return true;
    }
    if (settingsLock.GetHolder() == CInstanceLock::Kind::Runner) {
        // A command-line run works on the same settings: say so instead of vanishing.
        AfxMessageBox(nullptr,
                      QCoreApplication::translate("CBackupApp",
                                                  "quillfen-run がバックアップを実行中です。\n"
                                                  "実行が終わってから起動してください。"),
                      MB_OK | MB_ICONINFORMATION);
    }
    return false;
}

} // namespace

bool CBackupApp::InitInstance() {
    LoadTranslation();
    const SettingsPathChoice choice = ChooseSettingsPath(GetSettingsPathInputs());
    strIniPath = choice.strPath;
    // Help says which file this is, and whether it is the one beside the program.
    SetSettingsFileShown(QString::fromStdString(strIniPath), choice.bBesideExe);
    // Refused before the lock: nothing may wait on a FIFO or a device while holding it.
    if (const SettingsResult checked = CheckSettingsFile(strIniPath); !checked) {
        AfxMessageBox(nullptr, QString::fromStdString(SettingsProblemText(checked)),
                      MB_OK | MB_ICONERROR);
        return false;
    }
    return TakeSessionWindowLock(windowLock) && TakeSettingsWindowLock(strIniPath, lock) &&
           NoRunOnSettings(strIniPath);
}

int CBackupApp::ExitInstance() {
    CloseAllHelp();
    lock.reset();
    windowLock.reset();
    return 0;
}

int CBackupApp::Run() {
    if (InitInstance()) {
        CMainDlg dlg(strIniPath);
        std::unique_ptr<QSocketNotifier> notifier;
        if (signalPipe->IsOpen()) {
            notifier =
                std::make_unique<QSocketNotifier>(signalPipe->GetReadFd(), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &dlg, [this, &dlg] {
                for (;;) {
                    const CSignalPipe::Request request = signalPipe->Take();
                    if (request == CSignalPipe::Request::None) {
                        break;
                    }
                    if (request == CSignalPipe::Request::Raise) {
                        dlg.BringToFront();
                    } else {
                        dlg.OnEndSession();
                    }
                }
            });
        }
        // The session manager's logout: save as on Exit before the session goes.
        QObject::connect(app.get(), &QGuiApplication::commitDataRequest, &dlg,
                         [&dlg](QSessionManager&) { dlg.OnEndSession(); });
        RunMainWindow(dlg);
    }
    return ExitInstance();
}
