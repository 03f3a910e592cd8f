#include "ui/qt/MainDlg.h"

#include "../support/FakeVolumes.h"
#include "../support/FaultFileSystem.h"
#include "MainWindowFixture.h"
#include "engine/DriveCheck.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/MessageIds.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/LogDlg.h"
#include "ui/qt/MessageBox.h"
#include "ui/rules/RunControlRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

using namespace runtest;
namespace fs = std::filesystem;

namespace {

// The real file system, with copies that can be slowed down (each abort test of a copy waits a
// while, so a large copy takes seconds) or held (the copy ignores the abort until released,
// standing for a worker that does not end).
class ControlledFileSystem : public CFaultFileSystem {
public:
    int nDelayMs = 0;
    bool bHold = false;

    ControlledFileSystem() {
        plan.Before(FsCall::CopyFileTo, [this](const FsCallSite&) {
            if (bHold) {
                std::unique_lock lock(mutex);
                released.wait(lock, [this] { return bReleased; });
            }
        });
        onCopyBlock = [this](const FsSource&, std::int64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        };
    }
    void Release() {
        std::lock_guard lock(mutex);
        bReleased = true;
        released.notify_all();
    }
    bool CopyStarted() const { return Calls(FsCall::CopyFileTo) > 0; }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool bReleased = false;
};

class MainDlgRunTest : public MainWindowFixture {};

TEST_F(MainDlgRunTest, NothingSelectedStartsNothing) {
    WriteFile(dir / "src/a.txt", "a");
    Open({Condition("一", "src", "dst")});
    Window().OnExecute();
    EXPECT_FALSE(Window().IsRunInProgress());
    // Restore shows no dialog either: a dialog would stay open and hang this test.
    Window().OnRestore();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Status(), "待機");
    EXPECT_FALSE(Exists(dir / "dst"));
}

// A scheduled run holds the settings file: the window says so and starts nothing, neither a
// run nor a restore (whose dialog does not come up). Its own run holds the file in turn, from
// the plan to its end, and an idle window leaves it free.
TEST_F(MainDlgRunTest, ARunOfQuillfenRunKeepsTheWindowsRunsFromStarting) {
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "dst/b.txt", "b");
    Open({Condition("一", "src", "dst")});
    Select({0});
    const std::string lockPath = CInstanceLock::GetSettingsLockPath(dir / "Quillfen.ini");
    auto runner = std::make_unique<CInstanceLock>(lockPath);
    ASSERT_TRUE(runner->Acquire(CInstanceLock::Kind::Runner)) << "an idle window leaves it free";

    Click(1010);
    Click(1047);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_EQ(Status(), "待機");
    EXPECT_FALSE(Exists(dir / "dst/a.txt"));
    EXPECT_FALSE(Exists(dir / "src/b.txt"));
    EXPECT_EQ(View()->GetItemData(0)->tmLast, 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "quillfen-run が実行中のため、バックアップを開始できません。\n"
                        "終了してからもう一度実行してください。");
    EXPECT_EQ(boxes[1], "quillfen-run が実行中のため、復元を開始できません。\n"
                        "終了してからもう一度実行してください。");
    EXPECT_EQ(boxTypes[0], MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(Enabled(1010)) << "still idle";

    runner.reset();
    keys = Qt::ShiftModifier;
    CInstanceLock::Kind holderAtPlan = CInstanceLock::Kind::None;
    WhenModalWithin([&](QDialog* plan) {
        CInstanceLock probe(lockPath);
        EXPECT_FALSE(probe.Acquire(CInstanceLock::Kind::Runner));
        holderAtPlan = probe.GetHolder();
        keys = Qt::NoModifier;
        QTest::mouseClick(plan->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(holderAtPlan, CInstanceLock::Kind::Window);
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
    CInstanceLock after(lockPath);
    EXPECT_TRUE(after.Acquire(CInstanceLock::Kind::Runner)) << "released at the run's end";
}

TEST_F(MainDlgRunTest, AnUnpluggedDriveIsOneErrorAndTheRecordKeepsItsDrive) {
    WriteFile(dir / "src/a.txt", "a");
    BackupCondition c = Condition("USB", "src", "usb/backup");
    c.strToDrive = MakeDriveKey("UUID=AAAA-0001", c.strTo);
    CMainDlg& window = Open({c});
    FakeVolumes volumes;
    volumes.bPathOnDrive = false; // the mount point is an empty folder of the system disk
    window.GetRunState().context.pVolumes = &volumes;
    Select({0});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "終了(エラー: 1)");
    EXPECT_FALSE(Exists(dir / "usb"));
    EXPECT_EQ(LogText(), "USB - エラー: 1\n"
                         "  バックアップ先のドライブが見つかりません: " +
                             (dir / "usb/backup") + "\n");
    EXPECT_EQ(View()->GetItemData(0)->strToDrive, c.strToDrive);

    // Plugged in again, the run goes ahead.
    volumes.bPathOnDrive = true;
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_EQ(ReadFile(dir / "usb/backup/a.txt"), "a");
    window.GetRunState().context.pVolumes = nullptr;
}

TEST_F(MainDlgRunTest, AnotherDriveIsAskedAboutAndTakenOnYes) {
    WriteFile(dir / "src/a.txt", "a");
    BackupCondition c = Condition("USB", "src", "usb/backup");
    c.strToDrive = MakeDriveKey("UUID=AAAA-0001|fuseblk /dev/loop0", c.strTo);
    CMainDlg& window = Open({c});
    FakeVolumes volumes;
    volumes.strIdentity = "UUID=BBBB-0002|fuseblk /dev/loop0"; // another stick in its place
    volumes.strLabel = "NEWSTICK";
    window.GetRunState().context.pVolumes = &volumes;
    const std::string question =
        "バックアップ先のドライブが前回と異なります: " + (dir / "usb/backup") +
        "\nこのドライブ「NEWSTICK」を今後のバックアップ先にしても"
        "よろしいですか？";
    fs::create_directories(dir / "usb/backup");
    Select({0});

    // No: nothing is written and the record keeps its drive.
    answers = {IDNO};
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(boxes, std::vector<std::string>{question});
    EXPECT_EQ(boxTypes, std::vector<int>{MB_YESNO});
    EXPECT_EQ(Status(), "終了(エラー: 1)");
    EXPECT_TRUE(fs::is_empty(dir / "usb/backup"));
    EXPECT_EQ(LogText(), "USB - エラー: 1\n"
                         "  バックアップ先のドライブが前回と異なります: " +
                             (dir / "usb/backup") + "\n");
    EXPECT_EQ(View()->GetItemData(0)->strToDrive, c.strToDrive);

    // Yes: the run goes ahead and this drive is the destination's from now on.
    boxes.clear();
    answers = {IDYES};
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(boxes, std::vector<std::string>{question});
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_EQ(ReadFile(dir / "usb/backup/a.txt"), "a");
    EXPECT_EQ(View()->GetItemData(0)->strToDrive, MakeDriveKey(volumes.strIdentity, c.strTo));

    // And is not asked about again.
    boxes.clear();
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Status(), "バックアップ成功");
    window.GetRunState().context.pVolumes = nullptr;
}

TEST_F(MainDlgRunTest, NormalRunSucceedsAndStampsTheConditions) {
    WriteFile(dir / "src1/a.txt", "a");
    WriteFile(dir / "src1/sub/b.txt", "b");
    WriteFile(dir / "src2/c.txt", "c");
    CMainDlg& window = Open({Condition("一", "src1", "dst1"), Condition("二", "src2", "dst2"),
                             Condition("三", "src3", "dst3")});
    Select({0, 1});
    Click(1010);
    EXPECT_TRUE(window.IsRunInProgress());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_EQ(ReadFile(dir / "dst1/a.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "dst1/sub/b.txt"), "b");
    EXPECT_EQ(ReadFile(dir / "dst2/c.txt"), "c");
    EXPECT_EQ(View()->GetItemData(0)->tmLast, kNow);
    EXPECT_EQ(View()->GetItemData(1)->tmLast, kNow);
    EXPECT_EQ(View()->GetItemData(2)->tmLast, 0);
    // The drive each destination was found on, for the next run's check.
    EXPECT_TRUE(View()->GetItemData(0)->strToDrive.ends_with("|" + (dir / "dst1")))
        << View()->GetItemData(0)->strToDrive;
    EXPECT_EQ(View()->GetItemData(2)->strToDrive, "");
    EXPECT_EQ(View()->GetRunningItem(), -1);
    EXPECT_EQ(Progress()->value(), 0);
    // Idle again, with the selection deciding.
    EXPECT_TRUE(Enabled(1010));
    EXPECT_FALSE(Enabled(1011));
    EXPECT_TRUE(Enabled(1018));
    EXPECT_TRUE(Enabled(1019));
    EXPECT_TRUE(Enabled(1020));
    EXPECT_TRUE(boxes.empty());
    const std::string log = LogText();
    EXPECT_EQ(log.rfind("一 - 成功\n", 0), 0u) << log;
    EXPECT_NE(log.find("二 - 成功\n"), std::string::npos) << log;
    EXPECT_NE(log.find("バックアップしたファイル: 2"), std::string::npos) << log;
}

// The context menu's 内容を検証 compares what 実行 would call unchanged, writes nothing, stamps
// nothing and shows the log of what it found.
TEST_F(MainDlgRunTest, TheVerifyCommandFindsADifferenceAndShowsTheLog) {
    WriteFile(dir / "src/a.txt", "0123456789");
    WriteFile(dir / "src/b.txt", "same");
    CMainDlg& window = Open({Condition("検証", "src", "dst")});
    Select({0});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Status(), "バックアップ成功");
    View()->GetItemData(0)->tmLast = 12345;
    WriteFile(dir / "dst/a.txt", "0123X56789");
    SetMtime(dir / "src/a.txt", 1700000000);
    SetMtime(dir / "dst/a.txt", 1700000000);

    std::string log;
    bool bLogShown = false;
    WhenModalWithin([&](QDialog* dlg) {
        bLogShown = true;
        log = FormatTree(dlg->findChild<QTreeWidget*>(QStringLiteral("1037")));
        dlg->reject();
    });
    window.OnMenuCommand(2107);
    EXPECT_TRUE(window.IsRunInProgress());
    ASSERT_TRUE(WaitFor([&] { return bLogShown; }, 20000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "終了(エラー: 1)");
    EXPECT_NE(log.find("検証 - エラー: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("検証エラーファイル: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("内容が一致したファイル: 1"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "0123X56789");
    EXPECT_EQ(View()->GetItemData(0)->tmLast, 12345);
    EXPECT_TRUE(boxes.empty());
    // ログ(&O) shows the same log again.
    EXPECT_EQ(LogText(), log);

    // Once the copy is sound again, the same command ends in success.
    WriteFile(dir / "dst/a.txt", "0123456789");
    SetMtime(dir / "dst/a.txt", 1700000000);
    bLogShown = false;
    WhenModalWithin([&](QDialog* dlg) {
        bLogShown = true;
        dlg->reject();
    });
    window.OnMenuCommand(2107);
    ASSERT_TRUE(WaitFor([&] { return bLogShown; }, 20000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "検証成功");
}

// The option dialog's size box reaches the settings, and the next run copies a file whose
// size changed while its time did not.
TEST_F(MainDlgRunTest, TheSizeOptionFromTheDialogCopiesAChangedSize) {
    WriteFile(dir / "src/a.txt", "longer text");
    WriteFile(dir / "dst/a.txt", "short");
    SetMtime(dir / "src/a.txt", 1700000000);
    SetMtime(dir / "dst/a.txt", 1700000000);
    Open({Condition("サイズ", "src", "dst")});
    Select({0});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "short");

    WhenModalWithin([](QDialog* dlg) {
        QTest::mouseClick(dlg->findChild<QCheckBox*>(QStringLiteral("1055")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1020);
    EXPECT_EQ(State().GetSettings().bSizeChange, 1);
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "longer text");
}

// Three destination names are taken by folders, so three copies fail.
TEST_F(MainDlgRunTest, FailedCopiesEndWithTheErrorCount) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteFile(dir / "src/" + name, name);
        std::filesystem::create_directories(dir / "dst/" + name);
        SetMtime(dir / "dst/" + name, 1000000000);
    }
    WriteFile(dir / "src/d.txt", "d");
    Open({Condition("壊", "src", "dst")});
    Select({0});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "終了(エラー: 3)");
    EXPECT_EQ(ReadFile(dir / "dst/d.txt"), "d");
    // A condition that ended with errors is stamped too.
    EXPECT_EQ(View()->GetItemData(0)->tmLast, kNow);
    const std::string log = LogText();
    EXPECT_NE(log.find("壊 - エラー: 3"), std::string::npos) << log;
    EXPECT_NE(log.find("バックアップエラーファイル: 3"), std::string::npos) << log;
}

// Shift plans first: nothing changes on disk, the conditions are stamped, the plan view opens,
// and 実行 performs exactly the plan: a file that appears meanwhile is not picked up.
TEST_F(MainDlgRunTest, PlanRunThenPlannedRunWithoutRescan) {
    WriteFile(dir / "src/a.txt", "a");
    Open({Condition("計画", "src", "dst")});
    Select({0});
    keys = Qt::ShiftModifier;
    bool bPlanShown = false;
    bool bUntouched = false;
    std::int64_t tmAtPlan = -1;
    std::string planText;
    WhenModalWithin([&](QDialog* dlg) {
        bPlanShown = dlg->windowTitle() == QStringLiteral("処理内容表示");
        bUntouched = !Exists(dir / "dst");
        tmAtPlan = View()->GetItemData(0)->tmLast;
        planText = FormatTree(dlg->findChild<QTreeWidget*>(QStringLiteral("1037")));
        WriteFile(dir / "src/late.txt", "late");
        keys = Qt::NoModifier;
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(bPlanShown);
    EXPECT_TRUE(bUntouched);
    EXPECT_EQ(tmAtPlan, kNow);
    EXPECT_NE(planText.find("バックアップするファイル: 1"), std::string::npos) << planText;
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
    EXPECT_FALSE(Exists(dir / "dst/late.txt"));
}

TEST_F(MainDlgRunTest, PlanCancelledAbortsAndLeavesAnEmptyLog) {
    WriteFile(dir / "src/a.txt", "a");
    Open({Condition("計画", "src", "dst")});
    Select({0});
    keys = Qt::ShiftModifier;
    WhenModalWithin([&](QDialog* dlg) {
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    });
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "中断");
    EXPECT_FALSE(Exists(dir / "dst"));
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(Enabled(1010));
}

// A restore copies back from the destination; its options keep only what is chosen, and it
// never stamps the condition. With 確認(&K) the plan comes first.
TEST_F(MainDlgRunTest, RestoreWithAndWithoutConfirm) {
    for (const bool bConfirm : {false, true}) {
        WriteFile(dir / "dst/a.txt", "backup");
        WriteFile(dir / "dst/b.log", "log");
        std::filesystem::create_directories(dir / "src");
        BackupCondition c = Condition("復", "src", "dst");
        c.strTarget = "*.txt";
        c.bSync = 1;
        Open({c});
        Select({0});
        bool bPlanShown = false;
        std::string planText;
        WhenModalWithin([&](QDialog* restore) {
            if (bConfirm) {
                WhenModalWithin(
                    [&](QDialog* plan) {
                        bPlanShown = plan->windowTitle() == QStringLiteral("処理内容表示");
                        EXPECT_FALSE(Exists(dir / "src/a.txt"));
                        // Every file of the backup is planned, and nothing is synchronised:
                        // the run copy lost both the pattern and bSync.
                        planText =
                            FormatTree(plan->findChild<QTreeWidget*>(QStringLiteral("1037")));
                        QTest::mouseClick(plan->findChild<QPushButton*>(QStringLiteral("1")),
                                          Qt::LeftButton);
                    },
                    restore);
            }
            QTest::mouseClick(
                restore->findChild<QPushButton*>(QString::number(bConfirm ? 1018 : IDOK)),
                Qt::LeftButton);
        });
        Click(1047);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(bPlanShown, bConfirm);
        if (bConfirm) {
            const std::string expected = "復\n"
                                         "  バックアップするファイル: 2\n"
                                         "    " +
                                         (dir / "dst") +
                                         "\n"
                                         "      a.txt\n"
                                         "      b.log\n";
            EXPECT_EQ(planText, expected);
        }
        EXPECT_EQ(Status(), "復元成功");
        // Every file of the backup comes back: the target pattern was not kept.
        EXPECT_EQ(ReadFile(dir / "src/a.txt"), "backup");
        EXPECT_EQ(ReadFile(dir / "src/b.log"), "log");
        EXPECT_EQ(View()->GetItemData(0)->tmLast, 0);
        EXPECT_EQ(View()->GetItemData(0)->strToDrive, "") << "a restore never changes it";
        EXPECT_EQ(Window().GetRunState().lists.listRunCondition.at(0)->strFrom, dir / "dst");
        EXPECT_EQ(State().GetConditions().GetAt(0)->strFrom, dir / "src");
        CloseWindow();
        std::filesystem::remove_all(dir / "src");
    }
}

// Two runs that keep versions, then a restore as of the first: 復元する時点 offers both runs,
// newest first, and the first run's date brings back the first run's tree.
TEST_F(MainDlgRunTest, RestoreAsOfTheFirstRunBringsBackItsTree) {
    WriteFile(dir / "src/a.txt", "one");
    WriteFile(dir / "src/sub/b.txt", "b");
    Open({Condition("版", "src", "dst")});
    State().GetSettings().nKeepVersions = 1;
    State().GetSettings().nVersionDays = 0;
    Select({0});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    const std::time_t tmFirst = std::time(nullptr);
    // The second run must fall in a later second: run folders are named by the second.
    ASSERT_TRUE(WaitFor([tmFirst] { return std::time(nullptr) > tmFirst; }, 3000));
    WriteFile(dir / "src/a.txt", "two, longer");
    SetMtime(dir / "src/a.txt", 1900000000);
    WriteFile(dir / "src/c.txt", "added later");
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ReadFile(dir / "dst/a.txt"), "two, longer");
    std::filesystem::remove_all(dir / "src");
    std::filesystem::create_directories(dir / "src");

    QStringList offered;
    WhenModalWithin([&](QDialog* restore) {
        auto* combo = restore->findChild<QComboBox*>(QStringLiteral("1060"));
        for (int i = 0; i < combo->count(); ++i) {
            offered << combo->itemText(i);
        }
        combo->setCurrentIndex(combo->count() - 1); // the oldest: the first run
        QTest::mouseClick(restore->findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
    });
    Click(1047);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(offered.size(), 3) << offered.join('|').toStdString();
    EXPECT_EQ(offered[0], QStringLiteral("最新のバックアップ"));
    EXPECT_GT(offered[1], offered[2]) << "newest first";
    EXPECT_EQ(offered[2].size(), 19) << offered[2].toStdString();
    EXPECT_EQ(Status(), "復元成功");
    EXPECT_EQ(ReadFile(dir / "src/a.txt"), "one");
    EXPECT_EQ(ReadFile(dir / "src/sub/b.txt"), "b");
    EXPECT_FALSE(Exists(dir / "src/c.txt")) << "added by the later run";
    EXPECT_EQ(Window().GetRunState().tmRestoreAsOf > 0, true);
}

TEST_F(MainDlgRunTest, RestoreCancelledChangesNothing) {
    WriteFile(dir / "dst/a.txt", "a");
    Open({Condition("復", "src", "dst")});
    Select({0});
    WhenModalWithin([](QDialog* dlg) { dlg->reject(); });
    Click(1047);
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_EQ(Status(), "待機");
    EXPECT_FALSE(Exists(dir / "src"));
}

// The destination holds three files the source lacks, so synchronising would remove all of
// them; each answer of the question does what it says.
TEST_F(MainDlgRunTest, SyncQuestionAnswers) {
    const struct {
        int nAnswer;
        const char* status;
        bool bRemoved;
        bool bAbortNode;
        const char* title; // the condition's item in the log
    } cases[] = {
        {IDYES, "バックアップ成功", true, false, "同期 - 成功\n"},
        {IDNO, "終了(エラー: 3)", false, false, "同期 - エラー: 3\n"},
        {IDCANCEL, "中断", false, true, "同期 - 中断\n"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "src/keep.txt", "k");
        for (const char* name : {"x.txt", "y.txt", "z.txt"}) {
            WriteFile(dir / "dst/" + name, name);
        }
        BackupCondition condition = Condition("同期", "src", "dst");
        condition.bSync = 1;
        Open({condition});
        State().GetSettings().bSyncWarn = 1;
        Select({0});
        boxes.clear();
        boxTypes.clear();
        answers = {c.nAnswer};
        Click(1010);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], kSyncQuestion);
        EXPECT_EQ(boxTypes[0], MB_YESNOCANCEL);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Exists(dir / "dst/x.txt"), !c.bRemoved);
        EXPECT_EQ(State().WasAborted(), c.bAbortNode);
        const std::string log = LogText();
        EXPECT_EQ(log.size() >= 7 && log.compare(log.size() - 7, 7, "中断\n") == 0, c.bAbortNode)
            << log;
        EXPECT_EQ(log.rfind(c.title, 0), 0u) << log;
        CloseWindow();
        std::filesystem::remove_all(dir / "src");
        std::filesystem::remove_all(dir / "dst");
    }
}

// The question comes while the worker waits inside a condition, which shows what the window
// looks like during a run: the running row is the condition at hand, every control but abort
// and help is disabled, and the window does not close.
TEST_F(MainDlgRunTest, RunningRowAndAvailabilityDuringTheRun) {
    std::vector<BackupCondition> conditions;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        BackupCondition c = Condition("条件" + n, "src" + n, "dst" + n);
        c.bSync = 1;
        WriteFile(dir / "src" + n + "/a.txt", "a");
        WriteFile(dir / "dst" + n + "/gone.txt", "g");
        conditions.push_back(c);
    }
    Open(conditions);
    State().GetSettings().bSyncWarn = 1;
    Select({2, 5});
    std::vector<int> running;
    std::vector<std::vector<bool>> states;
    bool bClosed = true;
    onBox = [&] {
        running.push_back(View()->GetRunningItem());
        std::vector<bool> state;
        for (int nId : {1010, 1011, 1017, 1018, 1047, 1012, 1013, 1019, 1020, 1, 1001}) {
            state.push_back(Enabled(nId));
        }
        states.push_back(state);
        Window().close();
        bClosed = !Window().isVisible();
    };
    answers = {IDYES, IDYES};
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(running, (std::vector<int>{2, 5}));
    const std::vector<bool> expected = {false, true,  true,  false, false, false,
                                        false, false, false, false, false};
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], expected);
    EXPECT_EQ(states[1], expected);
    EXPECT_FALSE(bClosed);
    EXPECT_EQ(View()->GetRunningItem(), -1);
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_TRUE(Enabled(1010));
    EXPECT_FALSE(Enabled(1011));
    EXPECT_FALSE(Exists(dir / "dst2/gone.txt"));
    EXPECT_TRUE(Exists(dir / "dst3/gone.txt"));
}

// An abort in the middle of a large copy ends the run at once: the worker stops inside the
// file, no partial file is left under the name, and the log lists only what was copied, the
// condition reading 中断, and ends with "中断".
TEST_F(MainDlgRunTest, AbortDuringALargeCopy) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteFile(dir / "src/" + name, name);
    }
    std::filesystem::create_directories(dir / "src");
    {
        // Real data, not a sparse file: every block is copied, and the abort test runs
        // between blocks.
        std::ofstream big(dir / "src/big.bin", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 256; ++i) {
            big << block;
        }
    }
    ControlledFileSystem fs;
    fs.nDelayMs = 100; // 32 blocks of 8 MiB: several seconds unless aborted
    Open({Condition("大", "src", "dst"), Condition("次", "src", "dst2")});
    Window().GetRunState().context.pFileSystem = &fs;
    Select({0, 1});
    Click(1010);
    ASSERT_TRUE(WaitFor([&] { return Status() == "更新データコピー中..." && fs.CopyStarted(); }));
    QTest::qWait(200);
    QElapsedTimer elapsed;
    elapsed.start();
    Click(1011);
    const qint64 nAbortMs = elapsed.elapsed();
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_LT(nAbortMs, Window().GetAbortTimeout());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Status(), "中断");
    EXPECT_TRUE(State().WasAborted());
    EXPECT_FALSE(Enabled(1011));
    EXPECT_TRUE(Enabled(1010));
    EXPECT_EQ(View()->GetRunningItem(), -1);
    EXPECT_FALSE(Exists(dir / "dst/big.bin"));
    EXPECT_FALSE(Exists(dir / "dst2"));
    std::size_t nLeft = 0;
    std::string copied;
    int nCopied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "dst")) {
        const std::string name = entry.path().filename().string();
        nLeft += name != "a.txt" && name != "b.txt" && name != "c.txt" ? 1 : 0;
    }
    EXPECT_EQ(nLeft, 0u);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        if (Exists(dir / "dst/" + name)) {
            copied += std::string("      ") + name + "\n";
            ++nCopied;
        }
    }
    // The marked big.bin was not copied and is not listed; the second condition was never
    // reached and is not listed either.
    const std::string expected =
        nCopied == 0 ? "大 - 中断\n  バックアップしたファイルはありません\n中断\n"
                     : "大 - 中断\n  バックアップしたファイル: " + std::to_string(nCopied) +
                           "\n    " + (dir / "src") + "\n" + copied + "中断\n";
    EXPECT_EQ(LogText(), expected);
    // The log file says the same, and that the run was aborted.
    const std::vector<std::string> logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = ReadFile(logs[0]);
    EXPECT_NE(text.find("\n結果: 中断\n終了コード: 3\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n" + expected)) << text;
}

// Many small conditions keep the worker sending messages; an abort given while the window is
// busy finds the worker waiting in one of them, answers it and returns without the time-out.
TEST_F(MainDlgRunTest, AbortAnswersAWorkerWaitingInAMessage) {
    std::vector<BackupCondition> conditions;
    for (int i = 0; i < 1000; ++i) {
        conditions.push_back(Condition("c" + std::to_string(i), "src", "dst"));
    }
    WriteFile(dir / "src/a.txt", "a");
    Open(conditions);
    for (int i = 0; i < 1000; ++i) {
        View()->SetItemSelected(i, true);
    }
    Window().UpdateControls(-1);
    Window().SetAbortTimeout(20000);
    Click(1010);
    ASSERT_TRUE(WaitFor([&] { return State().GetRunIndex() >= 2; }));
    // The window is busy for a moment: the worker's next message has to wait for it.
    QThread::msleep(100);
    ASSERT_TRUE(Window().IsRunInProgress());
    QElapsedTimer elapsed;
    elapsed.start();
    Window().OnAbort();
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Status(), "中断");
    // Messages still queued from the worker change nothing after the abort.
    QTest::qWait(100);
    EXPECT_EQ(Status(), "中断");
    EXPECT_EQ(View()->GetRunningItem(), -1);
}

// A worker that does not end: after the wait the error message, the window idle anyway, and
// the run lists kept (no log, no new run) until the worker has really ended.
TEST_F(MainDlgRunTest, WorkerThatDoesNotEndAfterAbort) {
    WriteFile(dir / "src/a.txt", "a");
    ControlledFileSystem fs;
    fs.bHold = true;
    Open({Condition("止", "src", "dst")});
    Window().GetRunState().context.pFileSystem = &fs;
    Window().SetAbortTimeout(300);
    Select({0});
    keys = Qt::NoModifier;
    Click(1010);
    ASSERT_TRUE(WaitFor([&] { return fs.CopyStarted(); }));
    Click(1011);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], kWorkerNotEnded);
    EXPECT_EQ(boxTypes[0], MB_ICONERROR);
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_EQ(Status(), "中断");
    // Neither the log nor a new run touches the lists the worker still holds.
    Window().OnLog();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Window().OnExecute();
    EXPECT_FALSE(Window().IsRunInProgress());

    // Once released, the worker ends and the window takes runs again.
    fs.Release();
    ASSERT_TRUE(WaitFor([&] {
        Click(1010);
        return Window().IsRunInProgress();
    }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "バックアップ成功");
}

// Abort during a planned run goes back to idle; the next execute builds a fresh run list from
// the selection of that moment.
TEST_F(MainDlgRunTest, AbortDuringPlannedRunThenFreshRun) {
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "src/big.bin", std::string(1 << 20, 'b'));
    WriteFile(dir / "src2/c.txt", "c");
    ControlledFileSystem fs;
    fs.nDelayMs = 200;
    Open({Condition("一", "src", "dst"), Condition("二", "src2", "dst2")});
    Window().GetRunState().context.pFileSystem = &fs;
    Select({0});
    keys = Qt::ShiftModifier;
    WhenModalWithin([&](QDialog* plan) {
        keys = Qt::NoModifier;
        QTest::mouseClick(plan->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1010);
    ASSERT_TRUE(WaitFor([&] { return fs.CopyStarted() && Window().IsRunInProgress(); }));
    Click(1011);
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_EQ(Status(), "中断");
    EXPECT_EQ(Window().GetRunState().nRunMode, 0);

    Window().GetRunState().context.pFileSystem = nullptr;
    View()->SetItemSelected(0, false);
    Select({1});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Status(), "バックアップ成功");
    ASSERT_EQ(Window().GetRunState().lists.GetCount(), 1u);
    EXPECT_EQ(Window().GetRunState().lists.listRunCondition[0]->strName, "二");
    EXPECT_EQ(ReadFile(dir / "dst2/c.txt"), "c");
}

// The bar's range is the copy phase's work units; the timer moves it from the shared counter
// while files are copied, and the end of the run puts it back to 0.
TEST_F(MainDlgRunTest, ProgressBarFollowsTheCounter) {
    for (int i = 0; i < 10; ++i) {
        WriteFile(dir / "src/f" + std::to_string(i) + ".txt", "x");
    }
    ControlledFileSystem fs;
    fs.nDelayMs = 60;
    CMainDlg& window = Open({Condition("進", "src", "dst")});
    window.GetRunState().context.pFileSystem = &fs;
    Select({0});
    Click(1010);
    // Ten files of 8 units each; some copied, some not yet.
    EXPECT_TRUE(WaitFor([&] {
        const int n = Progress()->value();
        return Progress()->maximum() == 80 && n > 0 && n < 80;
    }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_EQ(Status(), "バックアップ成功");
}

TEST_F(MainDlgRunTest, LogBeforeAnyRunIsEmpty) {
    Open({Condition("一", "src", "dst")});
    QString strClose;
    bool bOkHidden = false;
    int nItems = -1;
    WhenModalWithin([&](QDialog* dlg) {
        strClose = dlg->findChild<QPushButton*>(QStringLiteral("2"))->text();
        bOkHidden = !dlg->findChild<QPushButton*>(QStringLiteral("1"))->isVisible();
        nItems = dlg->findChild<QTreeWidget*>(QStringLiteral("1037"))->topLevelItemCount();
        dlg->reject();
    });
    Click(1019);
    EXPECT_EQ(strClose, QStringLiteral("閉じる"));
    EXPECT_TRUE(bOkHidden);
    EXPECT_EQ(nItems, 0);
}

// Every run of the window (not a plan) leaves a log file as quillfen-run's do: when, which
// settings, how it ended, each failure with its reason, and the log view's tree.
TEST_F(MainDlgRunTest, EachRunLeavesItsLogFileAndAPlanNone) {
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "src/b.txt", "b");
    std::filesystem::create_directories(dir / "dst/b.txt"); // a folder where the copy goes
    SetMtime(dir / "dst/b.txt", 1000000000);
    Open({Condition("壊", "src", "dst")});
    Select({0});
    keys = Qt::ShiftModifier;
    WhenModalWithin([&](QDialog* dlg) {
        keys = Qt::NoModifier;
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    });
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(LogFiles().empty()) << "a plan changes nothing, and writes no log";

    Click(1010);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Status(), "終了(エラー: 1)");
    const std::vector<std::string> logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].ends_with("-quillfen.log")) << logs[0];
    const std::string text = ReadFile(logs[0]);
    EXPECT_EQ(text.rfind("quillfen ", 0), 0u) << text;
    EXPECT_NE(text.find("\n開始: "), std::string::npos) << text;
    EXPECT_NE(text.find("\n設定ファイル: " + (dir / "Quillfen.ini") + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n結果: 終了(エラー: 1)\n終了コード: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nエラー:\n  " + (dir / "dst/b.txt") + ": "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n" + LogText())) << text;
}

// Before anything ran in the window its log view is empty: it offers the latest log file,
// whichever program wrote it, and shows that file's text on request.
TEST_F(MainDlgRunTest, TheLogViewOffersTheLatestLogFileUntilARunEnds) {
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "logs/2026-12-19T023000-quillfen-run.log", "older\n");
    const std::string latest = dir / "logs/2026-12-20T023000-quillfen-run.log";
    WriteFile(latest, "quillfen-run\n結果: 終了(エラー: 1)\n");
    WriteFile(dir / "logs/9999-01-01T000000-other.log", "not a run log\n");
    Open({Condition("一", "src", "dst")});

    bool bOffered = false;
    QString strTip;
    int nItems = -1;
    QString strViewTitle;
    std::string viewText;
    WhenModalWithin([&](QDialog* dlg) {
        auto* button = dlg->findChild<QPushButton*>(QStringLiteral("LatestLog"));
        bOffered = button && button->isVisible();
        strTip = button ? button->toolTip() : QString();
        nItems = dlg->findChild<QTreeWidget*>(QStringLiteral("1037"))->topLevelItemCount();
        WhenModalWithin(
            [&](QDialog* view) {
                strViewTitle = view->windowTitle();
                auto* edit = view->findChild<QPlainTextEdit*>(QStringLiteral("LogFileText"));
                viewText = edit ? edit->toPlainText().toStdString() : std::string();
                view->reject();
                dlg->reject();
            },
            dlg);
        if (button) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    Click(1019);
    EXPECT_TRUE(bOffered);
    EXPECT_EQ(strTip.toStdString(), latest);
    EXPECT_EQ(nItems, 0) << "the view itself stays as it is";
    EXPECT_EQ(strViewTitle, QStringLiteral("2026-12-20T023000-quillfen-run.log"));
    EXPECT_EQ(viewText, "quillfen-run\n結果: 終了(エラー: 1)\n");

    // After a run the view shows that run, as it always did, and offers nothing else.
    Select({0});
    Click(1010);
    ASSERT_TRUE(WaitIdle());
    bOffered = true;
    WhenModalWithin([&](QDialog* dlg) {
        auto* button = dlg->findChild<QPushButton*>(QStringLiteral("LatestLog"));
        bOffered = button && button->isVisible();
        nItems = dlg->findChild<QTreeWidget*>(QStringLiteral("1037"))->topLevelItemCount();
        dlg->reject();
    });
    Click(1019);
    EXPECT_FALSE(bOffered);
    EXPECT_EQ(nItems, 1);
}

// The option dialog from the window: OK applies the display modes to the list at once, Cancel
// changes nothing; out-of-range stored modes open as the dialog's rules say.
TEST_F(MainDlgRunTest, OptionDialogFromTheWindow) {
    Open({Condition("一", "src", "dst")});
    State().GetSettings().bTrushSync = 0;
    State().GetSettings().nOptionMode = 0;
    State().GetSettings().nDateMode = 0;

    // Cancel after changing every control.
    WhenModalWithin([](QDialog* dlg) {
        for (QCheckBox* box : dlg->findChildren<QCheckBox*>()) {
            QTest::mouseClick(box, Qt::LeftButton);
        }
        QTest::mouseClick(dlg->findChild<QRadioButton*>(QStringLiteral("1045")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    });
    Click(1020);
    EXPECT_EQ(State().GetSettings().bTrushSync, 0);
    EXPECT_EQ(State().GetSettings().nOptionMode, 0);
    EXPECT_EQ(View()->GetOptionMode(), 0);
    EXPECT_EQ(View()->GetDateMode(), 0);

    // The option column and the date column appear at once.
    WhenModalWithin([](QDialog* dlg) {
        QTest::mouseClick(dlg->findChild<QCheckBox*>(QStringLiteral("1050")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QCheckBox*>(QStringLiteral("1038")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QRadioButton*>(QStringLiteral("1045")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1020);
    EXPECT_EQ(State().GetSettings().nOptionMode, 1);
    EXPECT_EQ(State().GetSettings().nDateMode, 2);
    EXPECT_EQ(State().GetSettings().bTrushSync, 1);
    EXPECT_EQ(View()->GetOptionMode(), 1);
    EXPECT_EQ(View()->GetDateMode(), 2);

    // Clearing the box and choosing 表示しない removes both columns again.
    WhenModalWithin([](QDialog* dlg) {
        QTest::mouseClick(dlg->findChild<QCheckBox*>(QStringLiteral("1050")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QRadioButton*>(QStringLiteral("1048")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1020);
    EXPECT_EQ(View()->GetOptionMode(), 0);
    EXPECT_EQ(View()->GetDateMode(), 3);

    // An option mode of 2 opens ticked and is stored as 1; a date mode of 7 selects no button
    // and survives an OK without a choice.
    State().GetSettings().nOptionMode = 2;
    State().GetSettings().nDateMode = 7;
    bool bTicked = false;
    int nSelected = -1;
    WhenModalWithin([&](QDialog* dlg) {
        bTicked = dlg->findChild<QCheckBox*>(QStringLiteral("1050"))->isChecked();
        nSelected = 0;
        for (const char* id : {"1042", "1043", "1045", "1048"}) {
            nSelected += dlg->findChild<QRadioButton*>(QLatin1String(id))->isChecked() ? 1 : 0;
        }
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1020);
    EXPECT_TRUE(bTicked);
    EXPECT_EQ(nSelected, 0);
    EXPECT_EQ(State().GetSettings().nOptionMode, 1);
    EXPECT_EQ(State().GetSettings().nDateMode, 7);

    // The symbolic link mode opens as stored and comes back as chosen, for the next run.
    State().GetSettings().nSymlinkMode = 1;
    bool bFollowShown = false;
    WhenModalWithin([&](QDialog* dlg) {
        bFollowShown = dlg->findChild<QRadioButton*>(QStringLiteral("1053"))->isChecked();
        QTest::mouseClick(dlg->findChild<QRadioButton*>(QStringLiteral("1054")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    Click(1020);
    EXPECT_TRUE(bFollowShown);
    EXPECT_EQ(State().GetSettings().nSymlinkMode, 2);
}

} // namespace
