#pragma once

// The main window as every widget test opens it: on a settings file in a folder of its own,
// with the message boxes, the keys, the folder browser and the clock answered by the test, and
// helpers that read what the window shows. The window is reached through its public commands,
// its controls (by id) and its state.

#include "../support/MessageBoxGuard.h"
#include "../support/QtApp.h"
#include "RunTestFiles.h"
#include "platform/MessageIds.h"
#include "ui/qt/ConditionDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/MainDlg.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/MainWindowRules.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindowFixture : public ::testing::Test {
protected:
    using Names = std::vector<std::string>;

    // The window's clock in these tests: 2030-01-01.
    static constexpr std::int64_t kNow = 1893456000;

    void SetUp() override {
        EnsureApplication();
        previousKeys = SetModifiersHook([this] { return keys; });
        previousBrowser = CConditionDlg::SetFolderBrowser(
            [this](QWidget*, const QString&, const QString&) { return browseAnswer; });
        strIni = dir / "Quillfen.ini";
    }
    void TearDown() override {
        CancelWhenModal();
        CloseWindow();
        CloseAllHelp();
        CConditionDlg::SetFolderBrowser(previousBrowser);
        SetModifiersHook(previousKeys);
    }

    // A window on the settings file strIni, which gets text first when text is given.
    CMainDlg& OpenFile(const std::string& text = {}, bool bShow = true) {
        if (!text.empty()) {
            TempFolder::WriteText(strIni, text);
        }
        return Build({}, {}, bShow, false);
    }
    // A window on strIni as it is (usually no file yet), shown, that holds these conditions in
    // this order and these groups besides.
    CMainDlg& Open(const std::vector<BackupCondition>& conditions = {}, const Names& groups = {}) {
        return Build(conditions, groups, true, true);
    }
    // Ends the window as the application's loop does when it ends: once any run is over, with
    // the worker's last signal and the deferred deletes it leads to delivered first.
    void CloseWindow() {
        if (!dlgMain) {
            return;
        }
        runtest::WaitFor([this] { return !dlgMain->IsRunInProgress(); });
        dlgMain->done(IDOK);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dlgMain.reset();
    }

    // A condition from dir/from to dir/to with subfolders.
    BackupCondition Condition(const std::string& name, const std::string& from,
                              const std::string& to) const {
        BackupCondition c;
        c.strName = name;
        c.strFrom = dir / from;
        c.strTo = dir / to;
        c.bSubFolder = 1;
        return c;
    }

    CMainDlg& Window() const { return *dlgMain; }
    CMainState& State() const { return dlgMain->GetState(); }
    CConditionListCtrl* View() const { return Control<CConditionListCtrl>(IDC_CONDITION_LIST); }
    QListWidget* GroupList() const { return Control<QListWidget>(IDC_GROUP_LIST); }
    QProgressBar* Progress() const { return Control<QProgressBar>(IDC_PROGRESS); }
    template <class T> T* Control(int nId) const { return FindControl<T>(dlgMain.get(), nId); }
    QPushButton* Button(int nId) const { return Control<QPushButton>(nId); }
    bool Enabled(int nId) const { return Control<QWidget>(nId)->isEnabled(); }
    void Click(int nId) { QTest::mouseClick(Button(nId), Qt::LeftButton); }
    std::string Status() const { return Control<QLabel>(IDC_STATUS)->text().toStdString(); }

    // Selects exactly these rows of the list; the commands follow.
    void Select(const std::vector<int>& rows) {
        View()->clearSelection();
        for (int row : rows) {
            View()->SetItemSelected(row, true);
        }
        dlgMain->UpdateControls(MODE_FROM_SELECTION);
    }
    void SelectAll() {
        std::vector<int> rows(static_cast<std::size_t>(View()->GetItemCount()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i] = static_cast<int>(i);
        }
        Select(rows);
    }
    // Clicks entry s of the groups list, as the user does.
    void SelectGroup(int s) { GroupList()->setCurrentRow(s); }

    // The names the list shows, in row order, and those of every condition in list order.
    Names ViewNames() const {
        Names names;
        for (int i = 0; i < View()->GetItemCount(); ++i) {
            names.push_back(View()->GetItemData(i)->strName);
        }
        return names;
    }
    Names ListNames() const {
        Names names;
        for (const BackupCondition* record : State().GetConditions()) {
            names.push_back(record->strName);
        }
        return names;
    }
    std::vector<int> Groups() const {
        std::vector<int> groups;
        for (const BackupCondition* record : State().GetConditions()) {
            groups.push_back(record->nGroup);
        }
        return groups;
    }
    // The entries the groups list shows.
    Names GroupEntries() const {
        Names entries;
        for (int i = 0; i < GroupList()->count(); ++i) {
            entries.push_back(GroupList()->item(i)->text().toStdString());
        }
        return entries;
    }

    bool WaitIdle(int ms = 20000) {
        return runtest::WaitFor([this] { return !dlgMain->IsRunInProgress(); }, ms);
    }
    // The log view of the last run as text.
    std::string LogText() {
        std::string text;
        runtest::WhenModalWithin([&text](QDialog* dlg) {
            text = runtest::FormatTree(dlg->findChild<QTreeWidget*>(QStringLiteral("1037")));
            dlg->reject();
        });
        Click(IDC_LOG);
        return text;
    }
    // The run log files the window has written, oldest first.
    std::vector<std::string> LogFiles() const {
        std::vector<std::string> files;
        if (std::filesystem::is_directory(dir / "logs")) {
            for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
                files.push_back(entry.path().string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    TempFolder dir;
    std::string strIni;
    MessageBoxGuard messageBoxes;
    int& answer = messageBoxes.nAnswer;
    std::vector<int>& answers = messageBoxes.answers;
    std::function<void()>& onBox = messageBoxes.onBox;
    Names& boxes = messageBoxes.texts;
    std::vector<int>& boxTypes = messageBoxes.types;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    QString browseAnswer;
    std::unique_ptr<CMainDlg> dlgMain;

private:
    CMainDlg& Build(const std::vector<BackupCondition>& conditions, const Names& groups, bool bShow,
                    bool bRefill) {
        dlgMain = std::make_unique<CMainDlg>(strIni);
        for (const BackupCondition& c : conditions) {
            State().AddCondition(c);
        }
        for (const std::string& group : groups) {
            State().AddGroup(group);
        }
        if (bRefill) {
            dlgMain->ShowState();
        }
        dlgMain->SetClock([] { return kNow; });
        dlgMain->SetLogFolder(dir / "logs");
        if (bShow) {
            dlgMain->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dlgMain.get()));
        }
        return *dlgMain;
    }

    ModifiersHook previousKeys;
    FolderBrowser previousBrowser;
};
