/*
 * Checks the options dialog against OptionDlgValues: values go in through the constructor, the
 * controls show them, and GetValues gives back the edited set after OK or the untouched one after
 * Cancel. Most tests run tables of cases, each with a fresh dialog whose WhenModal callback is set
 * before DoModal, because DoModal returns only when the callback has closed the dialog. Other
 * checks read texts and positions from a dialog that is never shown, so the layout must be
 * complete once the constructor is done.
 */
#include "ui/qt/OptionDlg.h"

#include "../support/QtApp.h"
#include "RunTestFiles.h"
#include "platform/MessageIds.h"
#include "ui/qt/HelpWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class OptionDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        InitQuillfenResources();
    }
    // A help window can stay open after the dialog that opened it has closed. Closing it here
    // keeps it out of the count that a later test takes.
    void TearDown() override { CloseAllHelp(); }
};

// Looks the control up by object name, which is its id in decimal. findChild returns null when no
// child has both that name and type T, so the id and the type must match; QWidget fits any
// control.
template <class T> T* Control(QDialog* dlg, int nId) {
    return dlg->findChild<T*>(QString::number(nId));
}

// In mode order: the button at index 0 stands for date mode 0, the one at index 3 for mode 3. The
// ids have gaps, so a mode can't be computed from an id.
constexpr int kRadios[4] = {1042, 1043, 1045, 1048};

TEST_F(OptionDlgTest, TemplateTexts) {
    COptionDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("オプション設定"));
    // text() returns the caption with its & marker, so these checks pin the mnemonic letters as
    // well as the words.
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1038)->text(),
              QStringLiteral("同期時にファイルをごみ箱に移す(&S)"));
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1050)->text(),
              QStringLiteral("メイン画面にオプションを表示する(&O)"));
    EXPECT_EQ(Control<QRadioButton>(&dlg, 1045)->text(), QStringLiteral("専用のカラム(&D)"));
    EXPECT_EQ(Control<QPushButton>(&dlg, 1017)->text(), QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1055)->text(),
              QStringLiteral("サイズが異なれば日時に関係なくコピーする(&Z)"));
}

// The stored date mode selects its button (none outside 0 to 3); OK without a new choice keeps
// the mode, a click on another button takes that one.
TEST_F(OptionDlgTest, DateModeRadioButtons) {
    // Stored 7 matches no button: OK alone gives 7 back, while a click on 1043 first gives 1.
    // Stored 0 shows 1042, and a click on 1048 turns it into 3.
    const struct {
        int nStored;
        int nSelected; // id, or 0 for none
        int nClick;    // id, or 0
        int nResult;
    } cases[] = {
        {0, 1042, 0, 0}, {1, 1043, 0, 1}, {2, 1045, 0, 2}, {3, 1048, 0, 3},
        {7, 0, 0, 7},    {-2, 0, 0, -2},  {7, 0, 1043, 1}, {0, 1042, 1048, 3},
    };
    for (const auto& c : cases) {
        OptionDlgValues values;
        values.nDateMode = c.nStored;
        COptionDlg dlg(values);
        // Stays -1 if the callback never runs, which differs from 0, the result when no button is
        // checked.
        int nSelected = -1;
        WhenModal([&](QDialog* modal) {
            nSelected = 0;
            for (int nId : kRadios) {
                if (Control<QRadioButton>(modal, nId)->isChecked()) {
                    nSelected = nId;
                }
            }
            if (c.nClick) {
                QTest::mouseClick(Control<QRadioButton>(modal, c.nClick), Qt::LeftButton);
            }
            // The OK button's object name is the value of IDOK, so the result code serves as its
            // control id too.
            QTest::mouseClick(Control<QPushButton>(modal, IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(nSelected, c.nSelected) << c.nStored;
        EXPECT_EQ(dlg.GetValues().nDateMode, c.nResult) << c.nStored << " " << c.nClick;
    }
}

// Each box shows its member and OK reads it back; Cancel reads nothing.
TEST_F(OptionDlgTest, CheckBoxesFollowTheirMembers) {
    // Parallel to the members array below: the box at index k edits the member at index k. A new
    // option must go into both at the same place, and the 7 in the loops must grow with it.
    const int nIds[7] = {1038, 1039, 1051, 1040, 1041, 1050, 1055};
    for (int i = 0; i < 7; ++i) {
        for (const int nButton : {IDOK, IDCANCEL}) {
            OptionDlgValues values;
            // Pointers to members let one loop set and read each option by index.
            int OptionDlgValues::*const members[7] = {
                &OptionDlgValues::bTrushSync,  &OptionDlgValues::bTrushRenew,
                &OptionDlgValues::bSyncWarn,   &OptionDlgValues::bSortNoGroup,
                &OptionDlgValues::bNoHideMain, &OptionDlgValues::bShowOptionColumn,
                &OptionDlgValues::bSizeChange};
            // Just one member is set per round, so a box wired to the wrong member shows up as a
            // check mark at another index. The rest rely on their default of 0.
            values.*members[i] = 1;
            COptionDlg dlg(values);
            bool bShown[7] = {};
            WhenModal([&](QDialog* modal) {
                for (int k = 0; k < 7; ++k) {
                    bShown[k] = Control<QCheckBox>(modal, nIds[k])->isChecked();
                }
                // Every box flips.
                for (int k = 0; k < 7; ++k) {
                    QTest::mouseClick(Control<QCheckBox>(modal, nIds[k]), Qt::LeftButton);
                }
                // Cancel must drop a changed date mode as well: OK yields 3, Cancel leaves the
                // default 0.
                QTest::mouseClick(Control<QRadioButton>(modal, 1048), Qt::LeftButton);
                QTest::mouseClick(Control<QPushButton>(modal, nButton), Qt::LeftButton);
            });
            EXPECT_EQ(dlg.DoModal(), nButton);
            for (int k = 0; k < 7; ++k) {
                EXPECT_EQ(bShown[k], k == i) << nIds[k];
                // With i = 2, OK turns 1051 from 1 to 0 and the other six from 0 to 1. Cancel
                // returns the starting values, 1 for 1051 and 0 for the rest.
                const int nExpected = nButton == IDOK ? (k == i ? 0 : 1) : (k == i ? 1 : 0);
                EXPECT_EQ(dlg.GetValues().*members[k], nExpected)
                    << nIds[k] << " button " << nButton;
            }
            EXPECT_EQ(dlg.GetValues().nDateMode, nButton == IDOK ? 3 : 0);
        }
    }
}

// The symbolic link row: the stored mode selects its button (none outside 0 to 2), OK keeps
// the mode without a new choice and takes a click; Cancel reads nothing. The row lies below
// the rest, and every text has its room.
TEST_F(OptionDlgTest, SymlinkModeRadioButtons) {
    // In mode order, like kRadios: index 0 to 2 is the stored symbolic link mode.
    constexpr int kLinks[3] = {1052, 1053, 1054};
    // Stored -1 checks no button, yet a click on 1053 still gives 1. In the last row 1052 is
    // clicked but Cancel keeps the stored 2.
    const struct {
        int nStored;
        int nSelected; // id, or 0 for none
        int nClick;    // id, or 0
        int nButton;
        int nResult;
    } cases[] = {
        {0, 1052, 0, IDOK, 0},        {1, 1053, 0, IDOK, 1},  {2, 1054, 0, IDOK, 2},
        {5, 0, 0, IDOK, 5},           {-1, 0, 1053, IDOK, 1}, {0, 1052, 1054, IDOK, 2},
        {2, 1054, 1052, IDCANCEL, 2},
    };
    for (const auto& c : cases) {
        OptionDlgValues values;
        values.nSymlinkMode = c.nStored;
        COptionDlg dlg(values);
        int nSelected = -1;
        WhenModal([&](QDialog* modal) {
            nSelected = 0;
            for (int nId : kLinks) {
                if (Control<QRadioButton>(modal, nId)->isChecked()) {
                    nSelected = nId;
                }
            }
            if (c.nClick) {
                QTest::mouseClick(Control<QRadioButton>(modal, c.nClick), Qt::LeftButton);
            }
            QTest::mouseClick(Control<QPushButton>(modal, c.nButton), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), c.nButton);
        EXPECT_EQ(nSelected, c.nSelected) << c.nStored;
        EXPECT_EQ(dlg.GetValues().nSymlinkMode, c.nResult) << c.nStored << " " << c.nClick;
        // Qt makes radio buttons with the same parent exclude each other by default, so the two
        // rows need separate grouping. A click in this row must leave the date mode at its default
        // 0.
        EXPECT_EQ(dlg.GetValues().nDateMode, 0) << "the two groups of buttons are apart";
    }

    // This dialog is only built, not run; the geometry read below comes from the constructor.
    COptionDlg dlg;
    EXPECT_EQ(Control<QRadioButton>(&dlg, 1052)->text(), QStringLiteral("リンクのまま保存(&K)"));
    EXPECT_EQ(Control<QRadioButton>(&dlg, 1053)->text(), QStringLiteral("リンク先をコピー(&F)"));
    EXPECT_EQ(Control<QRadioButton>(&dlg, 1054)->text(), QStringLiteral("保存しない(&I)"));
    // The bottom edge of 1050 marks the end of the options above the link row.
    const int nOptionsBottom = Control<QCheckBox>(&dlg, 1050)->geometry().bottom();
    for (int nId : kLinks) {
        QRadioButton* radio = Control<QRadioButton>(&dlg, nId);
        EXPECT_GT(radio->y(), nOptionsBottom) << nId;
        // sizeHint is the width the button needs for its caption in the current font; a narrower
        // button would cut the text off.
        EXPECT_GE(radio->width(), radio->sizeHint().width()) << nId;
        EXPECT_LT(radio->geometry().bottom(), Control<QPushButton>(&dlg, IDOK)->y()) << nId;
    }
    // A child's geometry is relative to its parent, so only direct children can be compared with
    // the dialog's own size.
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(child->geometry().bottom(), dlg.height()) << child->objectName().toStdString();
        EXPECT_LE(child->geometry().right(), dlg.width()) << child->objectName().toStdString();
    }
}

TEST_F(OptionDlgTest, HelpOpensItsPage) {
    COptionDlg dlg;
    int nHelp = 0;
    WhenModal([&](QDialog* modal) {
        QTest::mouseClick(Control<QPushButton>(modal, 1017), Qt::LeftButton);
        // Counted while the dialog is still open, which shows that help opens without ending it.
        // Escape then closes the dialog, hence IDCANCEL.
        nHelp = CountOpenHelp();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(nHelp, 1);
}

} // namespace

namespace {

// The versions group: shows its members, its fields are usable only while the box is checked,
// OK reads back what was typed (a field that is not a number keeps its value) and Cancel
// nothing. The group lies below the symbolic link row and above the buttons.
TEST_F(OptionDlgTest, VersionsGroupFollowsItsMembers) {
    // All rows start from 30 days, 2 versions and "/old". In the third row "x" is not a number, so
    // the count stays 2, and " /tmp/v " comes back without its outer blanks. In the second row the
    // click unchecks the box, yet the typed zeros still replace 30 and 2: OK reads the fields even
    // when they are disabled.
    const struct {
        int bKeep;
        const char* days;
        const char* count;
        const char* folder;
        int nButton;
        int bKeepResult;
        int nDaysResult;
        int nCountResult;
        const char* folderResult;
    } cases[] = {
        {0, "7", "3", "/srv/versions", IDOK, 1, 7, 3, "/srv/versions"},
        {1, "0", "0", "", IDOK, 0, 0, 0, ""},
        {0, "", "x", " /tmp/v ", IDOK, 1, 30, 2, "/tmp/v"},
        {0, "7", "3", "/srv/versions", IDCANCEL, 0, 30, 2, "/old"},
    };
    for (const auto& c : cases) {
        OptionDlgValues values;
        values.bKeepVersions = c.bKeep;
        values.nVersionDays = 30;
        values.nVersionCount = 2;
        values.strVersionsFolder = "/old";
        COptionDlg dlg(values);
        bool bShownChecked = false;
        QString shown[3];
        bool bEnabledBefore = false;
        bool bEnabledAfter = false;
        WhenModal([&](QDialog* modal) {
            QCheckBox* box = Control<QCheckBox>(modal, 1056);
            bShownChecked = box->isChecked();
            for (int k = 0; k < 3; ++k) {
                // The ids 1057, 1058 and 1059 are the days, count and folder fields, the same
                // order as shown and texts.
                shown[k] = Control<QLineEdit>(modal, 1057 + k)->text();
            }
            bEnabledBefore = Control<QLineEdit>(modal, 1057)->isEnabled();
            QTest::mouseClick(box, Qt::LeftButton);
            // Starts true and is combined with each field, so it ends true only if all three are
            // enabled.
            bEnabledAfter = true;
            for (int k = 0; k < 3; ++k) {
                bEnabledAfter = bEnabledAfter && Control<QLineEdit>(modal, 1057 + k)->isEnabled();
            }
            const char* texts[3] = {c.days, c.count, c.folder};
            for (int k = 0; k < 3; ++k) {
                // setText also works on a disabled field, where key presses would not arrive, so
                // the row that unchecks the box can fill the fields too.
                Control<QLineEdit>(modal, 1057 + k)->setText(QString::fromUtf8(texts[k]));
            }
            QTest::mouseClick(Control<QPushButton>(modal, c.nButton), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), c.nButton);
        EXPECT_EQ(bShownChecked, c.bKeep != 0);
        EXPECT_EQ(shown[0], QStringLiteral("30"));
        EXPECT_EQ(shown[1], QStringLiteral("2"));
        EXPECT_EQ(shown[2], QStringLiteral("/old"));
        EXPECT_EQ(bEnabledBefore, c.bKeep != 0);
        // The click flips the box, so the fields end up enabled exactly when it started unchecked.
        EXPECT_EQ(bEnabledAfter, c.bKeep == 0);
        EXPECT_EQ(dlg.GetValues().bKeepVersions, c.bKeepResult) << c.days;
        EXPECT_EQ(dlg.GetValues().nVersionDays, c.nDaysResult) << c.days;
        EXPECT_EQ(dlg.GetValues().nVersionCount, c.nCountResult) << c.count;
        EXPECT_EQ(dlg.GetValues().strVersionsFolder, c.folderResult) << c.folder;
    }

    COptionDlg dlg;
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1056)->text(),
              QStringLiteral("上書き・削除するファイルを以前の版として保存する(&V)"));
    // One button stands for the whole link row; the versions controls must begin below its bottom
    // edge.
    const int nLinksBottom = Control<QRadioButton>(&dlg, 1052)->geometry().bottom();
    for (int nId : {1056, 1057, 1058, 1059}) {
        QWidget* control = Control<QWidget>(&dlg, nId);
        EXPECT_GT(control->y(), nLinksBottom) << nId;
        EXPECT_LT(control->geometry().bottom(), Control<QPushButton>(&dlg, IDOK)->y()) << nId;
    }
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(child->geometry().bottom(), dlg.height()) << child->objectName().toStdString();
        EXPECT_LE(child->geometry().right(), dlg.width()) << child->objectName().toStdString();
    }
    // Each label's mnemonic reaches its field, and no mnemonic is used twice.
    QStringList keys;
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QString text;
        // Check boxes, radio buttons and push buttons all derive from QAbstractButton, so this
        // branch covers their captions.
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(child)) {
            text = label->text();
            // A QLabel can't take the focus for its mnemonic; the key goes to its buddy, so a
            // label with an & needs one.
            if (text.contains('&')) {
                EXPECT_NE(label->buddy(), nullptr) << text.toStdString();
            }
        }
        const qsizetype at = text.indexOf('&');
        // Skips texts without an & and those that end in one, where no letter follows.
        if (at >= 0 && at + 1 < text.size()) {
            // Upper case, because mnemonics ignore case: "(&S)" gives S, and an "&s" elsewhere
            // would count as a duplicate.
            const QString key = text.mid(at + 1, 1).toUpper();
            EXPECT_FALSE(keys.contains(key)) << text.toStdString();
            keys << key;
        }
    }
}

} // namespace
