/*
 * Drives the restore dialog through its real widgets, found by numeric object names, and checks
 * its texts, its result codes and the fields it leaves behind. DoModal blocks, so each modal test
 * first hands WhenModal a body that clicks and closes from within the dialog's own event loop;
 * locals captured by reference carry what the body saw back to the expectations after DoModal. The
 * last test also writes real version folders to a temporary directory and compares the offered
 * points in time with them.
 */
#include "ui/qt/RestoreDlg.h"

#include "../support/QtApp.h"
#include "RunTestFiles.h"
#include "engine/Versions.h"
#include "platform/DateTimeText.h"
#include "platform/FileSystem.h"
#include "platform/MessageIds.h"
#include "ui/qt/HelpWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Help windows are closed after each test because the help test leaves one open, and CountOpenHelp
// would otherwise count it in a later test.
class RestoreDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt widgets can't be built without an application object.
        EnsureApplication();
        InitQuillfenResources();
    }
    void TearDown() override { CloseAllHelp(); }
};

// The object name is the control's id in decimal, so 1044 is found as "1044". A missing id or a
// widget of another type gives nullptr, so pass only ids that the dialog has as check boxes.
QCheckBox* Check(QDialog* dlg, int nId) {
    return dlg->findChild<QCheckBox*>(QString::number(nId));
}

QPushButton* Button(QDialog* dlg, int nId) {
    return dlg->findChild<QPushButton*>(QString::number(nId));
}

// The dialog is never shown here: the constructor alone must have set the texts.
TEST_F(RestoreDlgTest, TemplateTexts) {
    CRestoreDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("復元"));
    // text() keeps the "&", so these comparisons pin the mnemonic letters as well as the words.
    EXPECT_EQ(Button(&dlg, IDOK)->text(), QStringLiteral("実行(&C)"));
    EXPECT_TRUE(Button(&dlg, IDOK)->isDefault());
    // These are half-width katakana; the full-width spelling would not compare equal.
    EXPECT_EQ(Button(&dlg, IDCANCEL)->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(Button(&dlg, 1018)->text(), QStringLiteral("確認(&K)"));
    EXPECT_EQ(Button(&dlg, 1017)->text(), QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    EXPECT_EQ(Check(&dlg, 1044)->text(), QStringLiteral("対象ファイルを有効にする(&T)"));
    EXPECT_EQ(Check(&dlg, 1046)->text(), QStringLiteral("除外ファイルを有効にする(&E)"));
    EXPECT_EQ(Check(&dlg, 1049)->text(), QStringLiteral("同期を有効にする(&S)"));
    bool bExplained = false;
    // The explanation is looked up by its opening words rather than by an id. Only its start and
    // end are compared, so the middle may change without failing the test.
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("選択されたバックアップ条件の復元を行います。\n"
                                                    "元フォルダと先フォルダを入れ替えて"))) {
            bExplained = label->text().endsWith(
                QStringLiteral("\n処理内容を表示するには[確認]を押してください。"));
        }
    }
    EXPECT_TRUE(bExplained);
}

// Each case ticks some boxes and closes with one button.
TEST_F(RestoreDlgTest, ButtonsAndBoxesGiveTheChoice) {
    // Button 1018 also ends with IDOK; only bConfirm tells it from the plain run. Row three ticks
    // the exclude box alone, presses 1018, and expects IDOK, bConfirm 1 and fields 0, 1, 0.
    const struct {
        bool bTarget, bExclude, bSync;
        int nButton;
        int nResult;
        int bConfirm;
    } cases[] = {
        {false, false, false, IDOK, IDOK, 0},      {true, false, true, IDOK, IDOK, 0},
        {false, true, false, 1018, IDOK, 1},       {true, true, true, 1018, IDOK, 1},
        {true, true, true, IDCANCEL, IDCANCEL, 0},
    };
    for (const auto& c : cases) {
        CRestoreDlg dlg;
        // Starts false so that the test fails if the body never runs. It is read before the
        // clicks, because a click toggles a box and ticks it only if it began clear.
        bool bStartedUnchecked = false;
        WhenModal([&](QDialog* modal) {
            bStartedUnchecked = !Check(modal, 1044)->isChecked() &&
                                !Check(modal, 1046)->isChecked() &&
                                !Check(modal, 1049)->isChecked();
            if (c.bTarget) {
                QTest::mouseClick(Check(modal, 1044), Qt::LeftButton);
            }
            if (c.bExclude) {
                QTest::mouseClick(Check(modal, 1046), Qt::LeftButton);
            }
            if (c.bSync) {
                QTest::mouseClick(Check(modal, 1049), Qt::LeftButton);
            }
            QTest::mouseClick(Button(modal, c.nButton), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), c.nResult);
        EXPECT_TRUE(bStartedUnchecked);
        EXPECT_EQ(dlg.bConfirm, c.bConfirm);
        // The cancel row ticks all three boxes, so a dialog that copied them regardless would give
        // a sum of 3 instead of 0.
        if (c.nResult == IDOK) {
            EXPECT_EQ(dlg.bUseTarget, c.bTarget ? 1 : 0);
            EXPECT_EQ(dlg.bUseExclude, c.bExclude ? 1 : 0);
            EXPECT_EQ(dlg.bUseSync, c.bSync ? 1 : 0);
        } else {
            // Cancel reads nothing.
            EXPECT_EQ(dlg.bUseTarget + dlg.bUseExclude + dlg.bUseSync, 0);
        }
    }
}

TEST_F(RestoreDlgTest, EscapeCancels) {
    CRestoreDlg dlg;
    WhenModal([](QDialog* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(RestoreDlgTest, HelpOpensItsPageAndTheDialogStays) {
    CRestoreDlg dlg;
    int nHelp = 0;
    bool bStillOpen = false;
    WhenModal([&](QDialog* modal) {
        QTest::mouseClick(Button(modal, 1017), Qt::LeftButton);
        // Counted while the dialog is still up, since the help button must open the page without
        // ending the modal loop. The body then has to cancel, or DoModal would not return.
        nHelp = CountOpenHelp();
        bStillOpen = modal->isVisible();
        QTest::mouseClick(Button(modal, IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(nHelp, 1);
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(HelpPageUrl(HELP_RESTORE), HelpPageUrl(10));
}

// 復元する時点: the latest backup first, then every run that kept versions of any selected
// condition (the hidden folder at a destination, or one folder per condition below a versions
// folder the user named), newest first, each date once; the choice gives tmAsOf on OK.
TEST_F(RestoreDlgTest, AsOfListsTheRunsThatHoldVersions) {
    runtest::TempDir dir;
    // Leaves one finished run on disk: a file at the destination, noted as added in a store whose
    // folder name comes from tmRun. The ASSERT inside returns from the lambda only, which is why
    // it must return void.
    const auto makeRun = [](const std::string& dest, const std::string& versions, bool bAtRoot,
                            std::int64_t tmRun) {
        runtest::WriteFile(dest + "/a.txt", "a");
        CVersionStore store(GetPosixFileSystem(), dest, versions, bAtRoot,
                            FormatRunFolderName(tmRun));
        store.NoteAdded(dest + "/a.txt", false);
        ASSERT_TRUE(store.Finish());
    };
    // The three times are 86400 seconds apart, so tmA is the oldest and tmC the newest.
    const std::int64_t tmA = 1700000000;
    const std::int64_t tmB = 1700086400;
    const std::int64_t tmC = 1700172800;
    BackupCondition one;
    one.strName = "一";
    one.strTo = dir / "dst1";
    BackupCondition two;
    two.strName = "二";
    two.strTo = dir / "dst2";
    // Both conditions hold tmA, which must appear once when both are selected: {A, C} and {A, B}
    // merge to C, B, A.
    makeRun(one.strTo, VersionsPathFor(one.strTo, "", one.strName), true, tmA);
    makeRun(one.strTo, VersionsPathFor(one.strTo, "", one.strName), true, tmC);
    makeRun(two.strTo, VersionsPathFor(two.strTo, "", two.strName), true, tmA);
    makeRun(two.strTo, VersionsPathFor(two.strTo, "", two.strName), true, tmB);
    const std::string named = dir / "versions";
    // This run lies only below the named folder. It must therefore be offered for the second
    // condition when that folder is given, and not when the folder is empty.
    makeRun(two.strTo, VersionsPathFor(two.strTo, named, two.strName), false, tmC);
    // Formats in local time, so the expected texts follow the time zone of the machine running the
    // test.
    const auto text = [](std::int64_t tmRun) {
        std::tm local{};
        EXPECT_TRUE(ToLocalTime(tmRun, local));
        return QString::fromStdString(FormatTm("%Y-%m-%d %H:%M:%S", local));
    };
    // Index 0 is the latest backup and yields -1; index n stands for times[n - 1]. In the first
    // row choice 2 of C, B, A is tmB. The last row picks tmC but cancels, so tmAsOf stays -1.
    const struct {
        std::string folder;
        std::vector<const BackupCondition*> list;
        std::vector<std::int64_t> times; // after the latest backup
        int nChoice;
        int nButton;
        std::int64_t tmResult;
    } cases[] = {
        {"", {&one, &two}, {tmC, tmB, tmA}, 2, IDOK, tmB},
        {"", {&one}, {tmC, tmA}, 2, IDOK, tmA},
        {"", {&two}, {tmB, tmA}, 0, IDOK, -1},
        {named, {&two}, {tmC}, 1, 1018, tmC},
        {named, {&one}, {}, 0, IDOK, -1},
        {"", {&one, &two}, {tmC, tmB, tmA}, 1, IDCANCEL, -1},
    };
    for (const auto& c : cases) {
        CRestoreDlg dlg;
        dlg.SetConditions(c.folder, c.list);
        QStringList offered;
        WhenModal([&](QDialog* modal) {
            auto* combo = modal->findChild<QComboBox*>(QStringLiteral("1060"));
            EXPECT_FALSE(combo->isEditable());
            EXPECT_EQ(combo->currentIndex(), 0);
            for (int i = 0; i < combo->count(); ++i) {
                // The items are copied while the dialog is up and compared after it has closed.
                offered << combo->itemText(i);
            }
            combo->setCurrentIndex(c.nChoice);
            QTest::mouseClick(Button(modal, c.nButton), Qt::LeftButton);
        });
        dlg.DoModal();
        QStringList expected{QStringLiteral("最新のバックアップ")};
        for (std::int64_t tmRun : c.times) {
            expected << text(tmRun);
        }
        EXPECT_EQ(offered, expected) << c.folder;
        EXPECT_EQ(dlg.tmAsOf, c.tmResult) << c.folder << " " << c.nChoice;
    }

    // The combo and its label lie between the options and the buttons, within the dialog.
    CRestoreDlg dlg;
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("1060"));
    EXPECT_GT(combo->y(), Check(&dlg, 1049)->geometry().bottom());
    EXPECT_LT(combo->geometry().bottom(), Button(&dlg, IDOK)->y());
    // Direct children only, because geometry() is relative to the parent and deeper widgets would
    // be measured in other coordinates.
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(child->geometry().bottom(), dlg.height()) << child->objectName().toStdString();
        EXPECT_LE(child->geometry().right(), dlg.width()) << child->objectName().toStdString();
    }
    bool bLabelled = false;
    // The buddy link is what makes the label's mnemonic move the focus to the combo, so the text
    // alone is not enough.
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        bLabelled = bLabelled || (label->text() == QStringLiteral("復元する時点(&A)") &&
                                  label->buddy() == combo);
    }
    EXPECT_TRUE(bLabelled);
}

} // namespace
