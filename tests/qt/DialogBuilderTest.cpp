/*
 * Checks that dialogs built from templates get the sizes, texts, names and focus their templates
 * call for, and covers message boxes and the help window as well. Layout tests build a dialog with
 * BuildDialog and compare it with the template's numbers, converted by DialogUnitsToPixels. Calls
 * that block in a modal loop are driven by a callback set up beforehand. The message box hook, the
 * settings file shown and the open help windows outlast a single call, so tests that change them
 * put them back or clear them.
 */
#include "ui/qt/DialogBuilder.h"

#include "../support/MessageBoxGuard.h"
#include "../support/QtApp.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/MessageBox.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Widgets cannot be made without an application object, so it is ensured before each test.
class DialogBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

} // namespace

TEST_F(DialogBuilderTest, DialogUnitsFollowTheDialogFont) {
    QDialog dialog;
    BuildDialog(&dialog, kTemplate100);
    // Read after BuildDialog, because the base units come from the dialog's font and change with
    // it.
    const QSize base = DialogBaseUnits(dialog.font());
    ASSERT_GT(base.width(), 0);
    ASSERT_GT(base.height(), 0);
    const QRect rect = DialogUnitsToPixels(&dialog, 8, 16, 40, 24);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. So 8 across is two widths, 16 down two heights, 40 across ten widths and 24 down
    // three heights. The + 2 rounds to nearest and changes nothing here: with a width of 6, (48 +
    // 2) / 4 is 12.
    EXPECT_EQ(rect.x(), (8 * base.width() + 2) / 4);
    EXPECT_EQ(rect.y(), 2 * base.height());
    EXPECT_EQ(rect.width(), 10 * base.width());
    EXPECT_EQ(rect.height(), 3 * base.height());
    EXPECT_EQ(dialog.size(), DialogUnitsToPixels(&dialog, 0, 0, 167, 33).size());
    EXPECT_EQ(dialog.font().pointSize(), 9);
    EXPECT_TRUE(dialog.font().families().contains(QStringLiteral("IPAPGothic")));
}

TEST_F(DialogBuilderTest, ControlsAreNamedByIdWithTheirTextsAndPlaces) {
    QDialog dialog;
    BuildDialog(&dialog, kTemplate102);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillfen"));
    for (const DialogControl& control : kTemplate102.controls) {
        // The id -1 is shared by controls that have none of their own, so a search by it would not
        // lead to one certain widget.
        if (control.nId == -1) {
            continue;
        }
        QWidget* widget = FindControl<QWidget>(&dialog, control.nId);
        ASSERT_NE(widget, nullptr) << control.nId;
        EXPECT_EQ(widget->geometry(),
                  DialogUnitsToPixels(&dialog, control.x, control.y, control.cx, control.cy))
            << control.nId;
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text().toStdString(), control.text) << control.nId;
        }
    }
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("-1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("グループ(&G)"));
    EXPECT_EQ(label->buddy(), FindControl<QWidget>(&dialog, 1001)) << "the mnemonic's target";
    EXPECT_FALSE(FindControl<QWidget>(&dialog, 1011)->isEnabled());
    // isHidden tells what was asked of the control itself. The dialog is not shown, so isVisible
    // would be false for all its controls and prove nothing.
    EXPECT_TRUE(FindControl<QWidget>(&dialog, 1000)->isHidden());
    EXPECT_TRUE(FindControl<QWidget>(&dialog, 2)->isHidden());
    // The button is hidden and yet the default one, so Enter still has a target in this dialog.
    EXPECT_TRUE(FindControl<QPushButton>(&dialog, 1000)->isDefault());
}

TEST_F(DialogBuilderTest, ABoxTooNarrowForItsTextGetsTheRoomWithinTheDialog) {
    // Three cases in a dialog 300 units wide: box 10 is too narrow but has free room to its right,
    // box 11 starts at 280 and cannot fit its text before the edge, and box 12 has room enough and
    // must stay as placed.
    const DialogTemplate tmpl{999,
                              "t",
                              300,
                              40,
                              "ＭＳ Ｐゴシック",
                              9,
                              {{10, ControlKind::CheckBox,
                                "設定ダイアログ表示時にメイン画面を消さない(&M)", 4, 4, 20, 10},
                               {11, ControlKind::RadioButton, "表示しない(&X)", 280, 20, 10, 10},
                               {12, ControlKind::CheckBox, "OK", 4, 20, 40, 10}}};
    QDialog dialog;
    BuildDialog(&dialog, tmpl);
    auto* wide = FindControl<QWidget>(&dialog, 10);
    EXPECT_EQ(wide->width(), wide->sizeHint().width()) << "the whole text fits";
    // At the dialog's edge, the dialog widens: the text is whole and inside.
    auto* edge = FindControl<QWidget>(&dialog, 11);
    EXPECT_EQ(edge->width(), edge->sizeHint().width()) << "the whole text fits";
    // QRect::right is the last pixel inside, x + width - 1, so the greatest value allowed is the
    // dialog's width less one.
    EXPECT_LE(edge->geometry().right(), dialog.width() - 1) << "never past the dialog";
    EXPECT_GT(dialog.width(), DialogUnitsToPixels(&dialog, 0, 0, 300, 40).width());
    auto* roomy = FindControl<QWidget>(&dialog, 12);
    EXPECT_EQ(roomy->geometry(), DialogUnitsToPixels(&dialog, 4, 20, 40, 10));
}

TEST_F(DialogBuilderTest, AFactoryReplacesTheDefaultWidget) {
    QDialog dialog;
    QLabel* made = nullptr;
    // A null answer leaves the control to the default widget, so the factory replaces 1018 alone.
    // The casts give both returns the one type a lambda needs.
    BuildDialog(&dialog, kTemplate102, [&made](const DialogControl& control, QWidget* parent) {
        if (control.nId != 1018) {
            return static_cast<QWidget*>(nullptr);
        }
        made = new QLabel(QStringLiteral("mine"), parent);
        return static_cast<QWidget*>(made);
    });
    // The factory gave its label no name, so finding it by id shows that BuildDialog names foreign
    // widgets too.
    EXPECT_EQ(FindControl<QLabel>(&dialog, 1018), made);
}

TEST_F(DialogBuilderTest, MnemonicPressesItsButton) {
    QDialog dialog;
    BuildDialog(&dialog, kTemplate102);
    dialog.show();
    // Shortcuts only work in the active window, so the key has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy clicked(FindControl<QPushButton>(&dialog, 1013), &QPushButton::clicked);
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 1013)->shortcut(),
              QKeySequence(Qt::ALT | Qt::Key_N));
    // Through the window system, as a real key press goes, so that shortcuts see it.
    QTest::keySequence(dialog.windowHandle(), QKeySequence(Qt::ALT | Qt::Key_N));
    // A mnemonic presses the button visibly, so the click comes a moment later.
    EXPECT_TRUE(clicked.count() == 1 || clicked.wait(1000));
}

TEST_F(DialogBuilderTest, VersionBoxShowsItsTwoLines) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Quillfenのﾊﾞｰｼﾞｮﾝ情報"));
    QStringList texts;
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Quillfen Version 0.09")));
    // Just one label may carry the Qt version, so a line shown twice fails as well as a missing
    // one.
    EXPECT_TRUE(texts.filter(QStringLiteral("Qt ")).size() == 1) << texts.join("|").toStdString();
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTest::mouseClick(FindControl<QPushButton>(&dlg, 1), Qt::LeftButton);
    // The click is handled before mouseClick returns, so the signal is already counted and needs
    // no wait.
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(DialogBuilderTest, MessageBoxHookAnswers) {
    std::vector<std::pair<QString, int>> asked;
    // While a hook is set it gets the text and the type, and what it returns becomes the answer,
    // with no box shown.
    const MessageBoxHook previous = SetMessageBoxHook([&asked](const QString& text, int nType) {
        asked.emplace_back(text, nType);
        return IDNO;
    });
    EXPECT_EQ(AfxMessageBox(nullptr, QStringLiteral("よろしいですか？"), MB_YESNO), IDNO);
    // The hook refers to the local list, so it is taken out before the assertion below, which
    // could leave the test early.
    SetMessageBoxHook(previous);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, MB_YESNO);
}

TEST_F(DialogBuilderTest, RealMessageBoxHasTheCaptionAndTheExclamationMark) {
    // While this object lives, AfxMessageBox shows real boxes, so there is a dialog for the
    // callback to look at.
    const RealMessageBoxes real;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int nButtons = 0;
    // Registered before AfxMessageBox, which blocks until the box is answered. The findings are
    // copied out because the box is gone by the time they are checked.
    WhenModal([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        icon = box->icon();
        nButtons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::No)->click();
    });
    const int nAnswer =
        AfxMessageBox(nullptr, QStringLiteral("削除してもよろしいですか？"), MB_YESNO);
    EXPECT_EQ(nAnswer, IDNO);
    EXPECT_EQ(caption, QStringLiteral("Quillfen"));
    // The call names no icon, so this is the one a plain question gets; RealMessageBoxNamedIcon
    // covers a call that names its own.
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(nButtons, 2);
}

TEST_F(DialogBuilderTest, RealMessageBoxNamedIcon) {
    const RealMessageBoxes real;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        // No button flags were passed, so the box has to offer OK, and clicking it gives IDOK.
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(AfxMessageBox(nullptr, QStringLiteral("メモリ確保に失敗しました。"), MB_ICONERROR),
              IDOK);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(DialogBuilderTest, HelpOpensThePageOfEachContext) {
    for (int nContext : {8, 10, 12, 16}) {
        QWidget owner;
        ShowHelp(&owner, nContext);
        EXPECT_EQ(CountOpenHelp(), 1) << nContext;
        QTextBrowser* browser = GetHelpBrowser();
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->source().toString(), HelpPageUrl(nContext));
        // A missing page would leave the browser empty or nearly so; 200 characters tell a real
        // text from that.
        EXPECT_GT(browser->toPlainText().size(), 200) << "a written page, " << nContext;
        // Asking again brings the same window back.
        ShowHelp(&owner, nContext);
        EXPECT_EQ(GetHelpBrowser(), browser);
        // Closed in each round, so that the count of 1 at the top of the next round speaks for
        // that round's call.
        CloseAllHelp();
        EXPECT_EQ(CountOpenHelp(), 0);
    }
}

// Help has no owner: it outlives the window that asked for it, and a dialog's modal state
// does not reach it.
TEST_F(DialogBuilderTest, HelpOutlivesTheDialogThatOpenedItAndIsNotBlockedByIt) {
    QWidget main;
    auto* mainButton = new QPushButton(QStringLiteral("x"), &main);
    main.show();
    // Made with new so that it can be deleted while help is still open, which is the point of the
    // last checks.
    auto* dialog = new QDialog(&main);
    // A press through the window system, which drops input to windows a modal one blocks.
    const auto pressReaches = [](QPushButton* button) {
        QSignalSpy pressed(button, &QPushButton::pressed);
        QWindow* window = button->window()->windowHandle();
        const QPoint at = button->mapTo(button->window(), button->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        // Released away from the button: nothing is clicked.
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(1, 1));
        return !pressed.isEmpty();
    };
    // Both flags start at the opposite of what is expected, so a timer that never fires makes the
    // test fail.
    bool bMainReached = true;
    bool bHelpReached = false;
    // Fires once ExecDialog below is running its loop, when the modal blocking is in force.
    QTimer::singleShot(0, dialog, [&] {
        ShowHelp(dialog, HELP_RESTORE);
        QWidget* help = GetHelpWindow();
        ASSERT_NE(help, nullptr);
        // With a parent, help would be destroyed together with the dialog that opened it.
        EXPECT_EQ(help->parentWidget(), nullptr);
        bMainReached = pressReaches(mainButton);
        bHelpReached = pressReaches(help->findChild<QPushButton*>(QStringLiteral("aboutButton")));
        dialog->reject();
    });
    ExecDialog(dialog);
    delete dialog;
    EXPECT_FALSE(bMainReached) << "the dialog's owner waits for the dialog";
    EXPECT_TRUE(bHelpReached) << "help stays usable while the dialog is modal";
    EXPECT_EQ(CountOpenHelp(), 1) << "the help window stays when its dialog is gone";
    CloseAllHelp();
}

// Help did not close with Esc, lay wherever the window manager put it (from the option dialog
// partly below the screen), and did not say which settings file is in use.
TEST_F(DialogBuilderTest, HelpOpensBesideItsOwnerNamesTheSettingsFileAndClosesWithEscape) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    // The owner sits close to the bottom left corner of the screen, so a help window opened below
    // it or level with its top could easily run off the screen.
    owner.setGeometry(screen.left() + 10, screen.bottom() - 200, 200, 150);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    SetSettingsFileShown(QStringLiteral("/opt/quillfen/Quillfen.ini"), true);
    ShowHelp(&owner, HELP_OPTION);
    QWidget* help = GetHelpWindow();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_TRUE(screen.contains(help->frameGeometry())) << "wholly on the owner's screen";
    EXPECT_FALSE(help->frameGeometry().intersects(owner.frameGeometry())) << "beside it";
    auto* file = help->findChild<QLineEdit*>(QStringLiteral("settingsFile"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(), QStringLiteral("/opt/quillfen/Quillfen.ini"));
    EXPECT_TRUE(file->isVisible());
    EXPECT_TRUE(help->findChild<QLabel*>(QStringLiteral("settingsFileNote"))->isVisible())
        << "why that file";
    // Help is already open here, so the change has to reach the shown window and not only the next
    // one.
    SetSettingsFileShown(QStringLiteral("/home/u/.config/quillfen/Quillfen.ini"), false);
    EXPECT_FALSE(help->findChild<QLabel*>(QStringLiteral("settingsFileNote"))->isVisible());

    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    // The key goes to the browser, the child that fills most of the window, so Esc must work from
    // inside the page too.
    QTest::keyClick(GetHelpBrowser(), Qt::Key_Escape);
    EXPECT_EQ(CountOpenHelp(), 0) << "Esc closes help";
    // Clears the settings file, so that later tests do not see this one's path in their help
    // windows.
    SetSettingsFileShown(QString(), false);
}

// Hidden controls are no stops of the keyboard; a template built as placed measures as placed.
TEST_F(DialogBuilderTest, HiddenControlsTakeNoFocusAndTheTemplateMeasuresAsBuilt) {
    QDialog dialog;
    BuildDialog(&dialog, kTemplate102);
    EXPECT_EQ(FindControl<QWidget>(&dialog, 1000)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(FindControl<QWidget>(&dialog, 2)->focusPolicy(), Qt::NoFocus);
    // The counter-check: a visible button keeps its place in the tab order.
    EXPECT_NE(FindControl<QWidget>(&dialog, 1010)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(MeasuredTemplateSize(&dialog, kTemplate102), dialog.size());
}

TEST_F(DialogBuilderTest, UnknownHelpContextShowsNothing) {
    // 9 belongs to no page, so the call has to return without opening a window, and here it gets
    // no owner either.
    ShowHelp(nullptr, 9);
    EXPECT_EQ(CountOpenHelp(), 0);
    EXPECT_TRUE(HelpPageUrl(9).isEmpty());
}
