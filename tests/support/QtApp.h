#pragma once

#include "ui/qt/Resources.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// The resources (help pages, icon) are registered the way the program does it.
inline void RegisterQuillfenResources() {
    InitQuillfenResources();
}

// The window's runs write log files into $XDG_STATE_HOME: for the tests, a folder of their own
// that goes when they end, never the user's.
class TestStateFolder {
public:
    TestStateFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillfen-state-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            strFolder = pattern;
            setenv("XDG_STATE_HOME", strFolder.c_str(), 1);
        }
    }
    ~TestStateFolder() {
        if (!strFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(strFolder, ignored);
        }
    }
    TestStateFolder(const TestStateFolder&) = delete;
    TestStateFolder& operator=(const TestStateFolder&) = delete;

private:
    std::string strFolder;
};

// The widget tests share one application object; whichever test needs it first creates it.
inline QApplication* EnsureApplication() {
    static const bool bResources = (RegisterQuillfenResources(), true);
    (void)bResources;
    static const TestStateFolder state;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return app;
    }
    static int argc = 1;
    static char name[] = "quillfen-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Bumped by CancelWhenModal: a waiting body of an earlier test never runs in a later one.
inline int& WhenModalGeneration() {
    static int generation = 0;
    return generation;
}
inline void CancelWhenModal() {
    ++WhenModalGeneration();
}

// Runs body once the next modal dialog is up, with that dialog; body must close it. Waits
// (re-arming itself a bounded number of times) until a modal dialog other than notThis is up.
inline void WhenModal(std::function<void(QDialog*)> body, QWidget* notThis = nullptr,
                      int nTries = 2000, int nGeneration = -1) {
    if (nGeneration < 0) {
        nGeneration = WhenModalGeneration();
    }
    QTimer::singleShot(0, [body = std::move(body), notThis, nTries, nGeneration]() mutable {
        if (nGeneration != WhenModalGeneration()) {
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == notThis || !dialog->isVisible()) {
            if (nTries > 0) {
                WhenModal(std::move(body), notThis, nTries - 1, nGeneration);
            }
            return;
        }
        body(dialog);
    });
}
