/*
 * Drives the name dialog through its widgets and checks what a caller gets back from DoModal and
 * strText. DoModal returns only once the dialog closes, so a test that runs it hands WhenModal a
 * callback first. That callback works on the open dialog, keeps what it sees in locals and ends
 * the dialog; most checks come after.
 */
#include "ui/qt/NameDlg.h"

#include "../support/QtApp.h"
#include "platform/MessageIds.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class NameDlgTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override { CancelWhenModal(); }
};

TEST_F(NameDlgTest, TemplateControls) {
    CNameDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("名称入力"));
    ASSERT_NE(dlg.GetEdit(), nullptr);
    EXPECT_EQ(dlg.GetOkButton()->text(), QStringLiteral("OK"));
    // Found by object name, which is the control's id in decimal.
    auto* cancel = dlg.findChild<QPushButton*>(QStringLiteral("2"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
}

TEST_F(NameDlgTest, OkFollowsTheText) {
    CNameDlg dlg;
    // Each flag starts as the opposite of what is expected, so a callback that never ran fails the
    // checks.
    bool bOkAtStart = true;
    bool bOkAfterOne = false;
    bool bOkAfterDelete = true;
    WhenModal([&](QDialog*) {
        bOkAtStart = dlg.GetOkButton()->isEnabled();
        QTest::keyClicks(dlg.GetEdit(), QStringLiteral("a"));
        bOkAfterOne = dlg.GetOkButton()->isEnabled();
        QTest::keyClick(dlg.GetEdit(), Qt::Key_Backspace);
        bOkAfterDelete = dlg.GetOkButton()->isEnabled();
        // Enter with OK disabled does not close the dialog.
        QTest::keyClick(dlg.GetEdit(), Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible());
        // The blank has to enable OK again, since a click on a disabled button would leave the
        // dialog open and DoModal waiting.
        QTest::keyClicks(dlg.GetEdit(), QStringLiteral(" "));
        QTest::mouseClick(dlg.GetOkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(bOkAtStart);
    EXPECT_TRUE(bOkAfterOne);
    EXPECT_FALSE(bOkAfterDelete);
    EXPECT_EQ(dlg.strText, QStringLiteral(" ")); // a blank is a name, kept untrimmed
}

TEST_F(NameDlgTest, PresetNameAndCancel) {
    CNameDlg dlg;
    dlg.strText = QStringLiteral("写真");
    bool bOkAtStart = false;
    WhenModal([&](QDialog* modal) {
        bOkAtStart = dlg.GetOkButton()->isEnabled();
        EXPECT_EQ(dlg.GetEdit()->text(), QStringLiteral("写真"));
        // Only the edit changes here; strText must still hold the preset name after the cancel.
        dlg.GetEdit()->setText(QStringLiteral("changed"));
        modal->reject();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(bOkAtStart);
    EXPECT_EQ(dlg.strText, QStringLiteral("写真"));
}

} // namespace
