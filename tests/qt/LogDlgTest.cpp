/*
 * Checks the log dialog through its real widgets. A test fills a CRunLists, either by a real run
 * of the engine or by hand, hands its address to a CLogDlg and registers a callback with WhenModal
 * before it calls DoModal, which returns only once the dialog is closed. Inside that modal loop
 * the callback copies texts, counts and states into locals and then closes the dialog with a click
 * or Escape; most expectations are made on those copies afterwards. The lists are declared before
 * the dialog and outlive it, since it holds only a pointer to them. nMode 0 asks for the log view
 * and 1 for the plan view.
 */
#include "ui/qt/LogDlg.h"

#include "../support/QtApp.h"
#include "RunTestFiles.h"
#include "engine/LogTree.h"
#include "platform/FsProbe.h"
#include "platform/MessageIds.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>

#include <gtest/gtest.h>

using namespace runtest;

namespace {

class LogDlgTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    // A real run of one condition from folder src to folder dst.
    void Run(RunState& state, const std::string& src, const std::string& dst, int nMode) {
        BackupCondition c;
        c.strName = "条件";
        c.strFrom = src;
        c.strTo = dst;
        c.bSubFolder = 1;
        state.lists.Add(c);
        state.nRunMode = nMode;
        state.Start();
        DirectChannel channel;
        // Called as a plain function and not on a thread of its own, so the tests can read the
        // lists and counters as soon as Run returns. Start has to come first, after the condition
        // and the mode are set.
        BackupThreadProc(state, channel);
    }
};

// The dialog's buttons carry their control id, in decimal, as object name. findChild returns null
// for an id that has no button, and the callers use the result unchecked.
QPushButton* Button(QDialog* dlg, int nId) {
    return dlg->findChild<QPushButton*>(QString::number(nId));
}

TEST_F(LogDlgTest, LogViewBeforeAnyRunIsEmpty) {
    const CRunLists empty;
    // Null lists and lists without a condition must look the same to the user. The cast is needed
    // because a braced list must have one element type, and a bare nullptr next to &empty has
    // another.
    for (const CRunLists* lists : {static_cast<const CRunLists*>(nullptr), &empty}) {
        CLogDlg dlg;
        dlg.pRunLists = lists;
        dlg.nMode = 0;
        bool bOkHidden = false;
        QString strClose;
        // -1 can be no real count, so the comparison with 0 below also fails if the callback never
        // ran.
        int nItems = -1;
        WhenModal([&](QDialog* modal) {
            bOkHidden = !Button(modal, IDOK)->isVisible();
            strClose = Button(modal, IDCANCEL)->text();
            nItems = dlg.GetTree()->topLevelItemCount();
            QTest::mouseClick(Button(modal, IDCANCEL), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ログ表示"));
        EXPECT_TRUE(bOkHidden);
        EXPECT_EQ(strClose, QStringLiteral("閉じる"));
        EXPECT_EQ(nItems, 0);
    }
}

TEST_F(LogDlgTest, PlanViewOffersToRun) {
    TempDir dir;
    WriteFile(dir / "src/a.txt", "a");
    RunState state;
    Run(state, dir / "src", dir / "dst", RUN_MODE_PLAN);
    // The plan is made once and shown twice, so closing the first dialog must leave the lists as
    // they were. Each round expects DoModal to return the id of the button that was clicked.
    for (const int nButton : {IDOK, IDCANCEL}) {
        CLogDlg dlg;
        dlg.pRunLists = &state.lists;
        dlg.nMode = 1;
        QString strOk;
        QString strCancel;
        WhenModal([&](QDialog* modal) {
            EXPECT_TRUE(Button(modal, IDOK)->isVisible());
            EXPECT_NE(Button(modal, IDOK)->focusPolicy(), Qt::NoFocus) << "shown, it is a stop";
            strOk = Button(modal, IDOK)->text();
            strCancel = Button(modal, IDCANCEL)->text();
            QTest::mouseClick(Button(modal, nButton), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), nButton);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("処理内容表示"));
        EXPECT_EQ(strOk, QStringLiteral("実行"));
        EXPECT_EQ(strCancel, QStringLiteral("ｷｬﾝｾﾙ"));
        // Neither the plan run nor the click on OK copies anything: the dialog only reports the
        // choice, and acting on it is left to the caller.
        EXPECT_FALSE(Exists(dir / "dst/a.txt"));
    }
}

// A failed copy (a folder stands where the file should go) and a failed folder (a file stands
// where the folder should go) show in the log view's error section, and the tree widget holds
// exactly the engine's tree, every level in its order.
TEST_F(LogDlgTest, LogViewShowsFailedCopiesAndFolders) {
    TempDir dir;
    WriteFile(dir / "src/b.txt", "b");
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "src/C.txt", "c");
    WriteFile(dir / "src/sub/x.txt", "x");
    WriteFile(dir / "src/ok/y.txt", "y");
    std::filesystem::create_directories(dir / "dst/a.txt");
    SetMtime(dir / "dst/a.txt", 1000000000);
    WriteFile(dir / "dst/sub", "a file where a folder should be");

    RunState state;
    Run(state, dir / "src", dir / "dst", RUN_MODE_NORMAL);
    // The two errors are a.txt and the folder sub. The file x.txt inside sub adds none of its own,
    // and b.txt is still copied, so a failure does not end the run.
    EXPECT_EQ(state.nErrorCount.load(), 2);
    EXPECT_EQ(ReadFile(dir / "dst/b.txt"), "b");

    CLogDlg dlg;
    dlg.pRunLists = &state.lists;
    dlg.nMode = 0;
    std::string strShown;
    WhenModal([&](QDialog* modal) {
        strShown = FormatTree(dlg.GetTree());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    dlg.DoModal();
    // Compared with the engine's tree to show that the widget neither drops nor reorders anything,
    // and below with a literal text, because a mistake in the engine's tree would appear on both
    // sides here.
    EXPECT_EQ(strShown, FormatLogTree(BuildLogTree(state.lists, 0, false)));
    // Folders come before files, and case does not count in the order: b.txt stands before C.txt,
    // although C (67) is less than b (98) by character code. The three copied files are ok/y.txt,
    // b.txt and C.txt.
    const std::string expected = "条件 - エラー: 2\n"
                                 "  バックアップしたファイル: 3\n"
                                 "    " +
                                 (dir / "src") +
                                 "\n"
                                 "      /ok\n"
                                 "        y.txt\n"
                                 "      b.txt\n"
                                 "      C.txt\n"
                                 "  バックアップエラーファイル: 2\n"
                                 "    " +
                                 (dir / "src") +
                                 "\n"
                                 "      /sub (*)\n"
                                 "      a.txt\n";
    EXPECT_EQ(strShown, expected);
}

// The run stopped inside the first condition and never reached the second: the first reads
// 中断 and lists only the file it copied, the second is not shown, and "中断" ends the tree.
TEST_F(LogDlgTest, AbortedRunShowsOnlyWhatWasDoneAndEndsWithTheAbortNode) {
    CRunLists lists;
    BackupCondition c;
    c.strName = "途中";
    lists.Add(c);
    c.strName = "未実行";
    lists.Add(c);
    CFolderTree& source = *lists.listRunSource[0];
    source.strPath = "/src";
    // Only an entry with both flags is listed as backed up. marked.txt has FE_COPY alone, meant to
    // be copied but not done, so the count below is 1 and not 2.
    source.AddEntry("copied.txt").nFlags = FE_COPY | FE_COPIED;
    source.AddEntry("marked.txt").nFlags = FE_COPY;
    source.nWork = 16;
    // One state for each condition, in the order in which they were added.
    lists.listRunState = {ConditionState::CutShort, ConditionState::NotReached};
    CLogDlg dlg;
    dlg.pRunLists = &lists;
    dlg.bAborted = 1;
    std::string strShown;
    WhenModal([&](QDialog* modal) {
        strShown = FormatTree(dlg.GetTree());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_EQ(strShown, "途中 - 中断\n"
                        "  バックアップしたファイル: 1\n"
                        "    /src\n"
                        "      copied.txt\n"
                        "中断\n");
}

// A hundred thousand files in one folder reach the widget whole and in order.
TEST_F(LogDlgTest, LargeTreeArrivesWhole) {
    CRunLists lists;
    BackupCondition c;
    c.strName = "大量";
    lists.Add(c);
    CFolderTree& source = *lists.listRunSource[0];
    source.strPath = "/src";
    constexpr int kFiles = 100000;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // Names are added backwards: i = 0 gives f099999.txt and the last round f000000.txt, so
        // finding f000000.txt first proves that the tree was sorted. The six padded digits make
        // text order equal number order. A name takes 11 characters and the terminator, well
        // within the 32.
        std::snprintf(name, sizeof name, "f%06d.txt", kFiles - 1 - i);
        source.AddEntry(name).nFlags = FE_COPY | FE_COPIED;
    }
    source.nWork = 8 * kFiles;
    lists.listRunState[0] = ConditionState::Complete;
    CLogDlg dlg;
    dlg.pRunLists = &lists;
    int nFiles = 0;
    QString strFirst;
    WhenModal([&](QDialog* modal) {
        // The steps down are the condition, its section of copied files and the source path, whose
        // children are the files.
        const QTreeWidgetItem* path = dlg.GetTree()->topLevelItem(0)->child(0)->child(0);
        nFiles = path->childCount();
        strFirst = path->child(0)->text(0);
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_EQ(nFiles, kFiles);
    EXPECT_EQ(strFirst, QStringLiteral("f000000.txt"));
}

TEST_F(LogDlgTest, AFailedItemShowsItsReasonAsToolTipAndBelowTheTreeWhenSelected) {
    CRunLists lists;
    BackupCondition c;
    c.strName = "条件";
    c.strFrom = "/src";
    c.strTo = "/dst";
    lists.Add(c);
    CFolderTree& source = *lists.listRunSource[0];
    source.strPath = "/src";
    for (const char* name : {"a:b", "locked.txt", "ok.txt"}) {
        source.AddEntry(name).nFlags =
            std::string(name) == "ok.txt" ? FE_COPY | FE_COPIED : FE_COPY | FE_COPY_FAILED;
    }
    source.nWork = 24;
    lists.listRunState[0] = ConditionState::Complete;
    // The destination refused the one, the source the other: each line names its side's path.
    lists.notes.SetReason(&source.listEntry[0],
                          RunReason{kReasonNameRefused, FailSide::Dest, 0, kCodeNameRefused});
    lists.notes.SetReason(&source.listEntry[1],
                          RunReason{SystemErrorText(EACCES), FailSide::Source, EACCES, nullptr});

    CLogDlg dlg;
    dlg.pRunLists = &lists;
    QString strText;
    QString strTip;
    QString strDetail;
    QString strDetailSource;
    QString strDetailOk;
    QString strDescription;
    // Both flags start as the opposite of what is expected, so a callback that never ran cannot
    // pass.
    bool bHiddenOkTakesFocus = true;
    bool bDetailBelow = false;
    WhenModal([&](QDialog* modal) {
        QTreeWidget* tree = dlg.GetTree();
        auto* label = modal->findChild<QLabel*>(QStringLiteral("LogReason"));
        ASSERT_NE(label, nullptr);
        bDetailBelow = label->isVisible() && label->geometry().top() >= tree->geometry().bottom();
        // 条件 > バックアップエラーファイル > /src > a:b
        QTreeWidgetItem* failed = tree->topLevelItem(0)->child(1)->child(0)->child(0);
        strText = failed->text(0);
        strTip = failed->toolTip(0);
        // A screen reader says the reason with the item, not only the line below the tree.
        strDescription = failed->data(0, Qt::AccessibleDescriptionRole).toString();
        // The hidden OK of the log view is no stop of the keyboard.
        bHiddenOkTakesFocus = Button(modal, IDOK)->focusPolicy() != Qt::NoFocus;
        tree->setCurrentItem(failed);
        strDetail = label->text();
        tree->setCurrentItem(tree->topLevelItem(0)->child(1)->child(0)->child(1));
        strDetailSource = label->text();
        // Back to an item without a reason: the label must become empty and not keep the text of
        // locked.txt.
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0)->child(0));
        strDetailOk = label->text();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_EQ(strText, QStringLiteral("a:b"));
    const QString strRefused = QStringLiteral("/dst/a:b: ") + QString::fromUtf8(kReasonNameRefused);
    EXPECT_EQ(strTip, strRefused);
    EXPECT_EQ(strDetail, strRefused);
    EXPECT_EQ(strDescription, strRefused);
    EXPECT_FALSE(bHiddenOkTakesFocus);
    EXPECT_EQ(strDetailSource, QStringLiteral("/src/locked.txt: ") +
                                   QString::fromStdString(SystemErrorText(EACCES)));
    EXPECT_EQ(strDetailOk, QString());
    EXPECT_TRUE(bDetailBelow);
}

} // namespace
