#include "ui/qt/RestoreDlg.h"

#include "../support/QtApp.h"
#include "RunTestFiles.h"
#include "platform/MessageIds.h"
#include "ui/qt/HelpWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RestoreDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        InitQuillfenResources();
    }
    void TearDown() override { CloseAllHelp(); }
};

QCheckBox* Check(QDialog* dlg, int nId) {
    return dlg->findChild<QCheckBox*>(QString::number(nId));
}

QPushButton* Button(QDialog* dlg, int nId) {
    return dlg->findChild<QPushButton*>(QString::number(nId));
}

TEST_F(RestoreDlgTest, TemplateTexts) {
    CRestoreDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("復元"));
    EXPECT_EQ(Button(&dlg, IDOK)->text(), QStringLiteral("実行(&C)"));
    EXPECT_TRUE(Button(&dlg, IDOK)->isDefault());
    EXPECT_EQ(Button(&dlg, IDCANCEL)->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(Button(&dlg, 1018)->text(), QStringLiteral("確認(&K)"));
    EXPECT_EQ(Button(&dlg, 1017)->text(), QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    EXPECT_EQ(Check(&dlg, 1044)->text(), QStringLiteral("対象ファイルを有効にする(&T)"));
    EXPECT_EQ(Check(&dlg, 1046)->text(), QStringLiteral("除外ファイルを有効にする(&E)"));
    EXPECT_EQ(Check(&dlg, 1049)->text(), QStringLiteral("同期を有効にする(&S)"));
    bool bExplained = false;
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
        nHelp = CountOpenHelp();
        bStillOpen = modal->isVisible();
        QTest::mouseClick(Button(modal, IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(nHelp, 1);
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(HelpPageUrl(HELP_RESTORE), HelpPageUrl(10));
}

} // namespace
