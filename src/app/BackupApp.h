#pragma once

#include "platform/InstanceLock.h"
#include "platform/SignalPipe.h"

#include <memory>
#include <string>

class QApplication;

// The program: one copy at a time (a second start brings the first one forward), the settings
// file's place, the user's language (Japanese, or a language with catalogues), the main window run
// until it closes or the desktop ends it (SIGTERM, SIGHUP, logout), and every help window closed at
// the end.
class CBackupApp {
public:
    CBackupApp(int& argc, char** argv);
    ~CBackupApp();

    // Runs the program; the return value is the process's exit code.
    int Run();

    // The full path of the settings file.
    const std::string& GetIniPath() const { return strIniPath; }

private:
    // False when the program should end without a window.
    bool InitInstance();
    int ExitInstance();
    void LoadTranslation();

    // First of all, before the lock: a second start may ask this copy to come forward at once,
    // and the desktop may end it while it is still starting.
    std::unique_ptr<CSignalPipe> signalPipe;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CInstanceLock> windowLock; // this session's only window
    std::unique_ptr<CInstanceLock> lock;       // the settings file's only window
    std::string strIniPath;
};
