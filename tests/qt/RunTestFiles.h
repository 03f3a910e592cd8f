#pragma once

// Real folders on disk for the run tests, and a direct line to the worker.

#include "../support/TempFolder.h"
#include "engine/Worker.h"
#include "ui/qt/Resources.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QtGlobal>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace runtest {

using TempDir = TempFolder;

inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Sets the last-write time of path to nSec seconds since 1970.
inline void SetMtime(const std::string& path, long nSec) {
    struct timeval times[2] = {{nSec, 0}, {nSec, 0}};
    lutimes(path.c_str(), times);
}

// Answers every message at once, as a runner without a window does.
class DirectChannel : public IRunChannel {
public:
    long Send(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
};

// Processes events until pred holds or ms milliseconds have passed.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs body with the next modal dialog that comes up within ms milliseconds, other than
// notThis; body must close it.
inline void WhenModalWithin(std::function<void(QDialog*)> body, QWidget* notThisOne = nullptr,
                            int ms = 20000) {
    // A dialog that is gone must not stand in the way of a new one at the same address.
    const QPointer<QWidget> notThis(notThisOne);
    auto* timer = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        const bool bUp = dialog && dialog != notThis.data() && dialog->isVisible();
        if (!bUp && elapsed->elapsed() < ms) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (bUp) {
            body(dialog);
        }
    });
    timer->start(5);
}

// The items of a tree widget in the form of FormatLogTree: one a line, two spaces a level.
inline void FormatItem(const QTreeWidgetItem* item, int level, std::string& out) {
    out += std::string(static_cast<std::size_t>(level) * 2, ' ');
    out += item->text(0).toStdString();
    out += '\n';
    for (int i = 0; i < item->childCount(); ++i) {
        FormatItem(item->child(i), level + 1, out);
    }
}

inline std::string FormatTree(const QTreeWidget* tree) {
    std::string out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        FormatItem(tree->topLevelItem(i), 0, out);
    }
    return out;
}

} // namespace runtest
