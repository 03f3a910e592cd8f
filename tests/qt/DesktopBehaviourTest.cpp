// What the window does for a desktop around it: the end of the session, a second start, F1,
// screen readers, window hints, texts that keep their room, and the notification at the end
// of a long run. The same behaviour under a real window manager is in tests/desktop.

#include "ui/qt/MainDlg.h"

#include "../support/FaultFileSystem.h"
#include "MainWindowFixture.h"
#include "platform/FileSystem.h"
#include "platform/MessageIds.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/ConditionDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/LogDlg.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/NameDlg.h"
#include "ui/qt/OptionDlg.h"
#include "ui/qt/RestoreDlg.h"
#include "ui/rules/DialogRules.h"
#include "ui/rules/RunControlRules.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusError>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QTest>
#include <QTextBrowser>
#include <QTextLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace runtest;

namespace {

// Adds two helpers to the main window fixture: one reads a value back out of the saved settings
// text, the other makes a file big enough for its copy to be caught halfway.
class DesktopBehaviourTest : public MainWindowFixture {
protected:
    // Looks a key up inside one section by plain text search. A missing section, a missing key and
    // an empty value all give the empty string, so a test that expects emptiness cannot tell them
    // apart.
    static std::string Ini(const std::string& text, const std::string& section,
                           const std::string& key) {
        const auto at = text.find("[" + section + "]");
        if (at == std::string::npos) {
            return {};
        }
        const auto line = text.find("\n" + key + "=", at);
        const auto next = text.find("\n[", at + 1);
        // A hit beyond the next line that opens with "[" belongs to a later section. Without this
        // check, a tmLast missing from Data000 would be answered with the one of Data001.
        if (line == std::string::npos || (next != std::string::npos && line > next)) {
            return {};
        }
        // Steps over the newline, the key and the "=": 8 characters for tmLast. If the value ends
        // the text without a newline, find gives npos, the length becomes huge, and substr stops
        // at the end of the text.
        const auto start = line + key.size() + 2;
        return text.substr(start, text.find('\n', start) - start);
    }
    // Writes 64 blocks of 1 MiB, 64 MiB in all, after making the folders above the file. The
    // stream closes on return, so the file is complete before the caller goes on.
    void WriteBigFile(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream big(path, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) {
            big << block;
        }
    }
};

// SIGTERM, SIGHUP and the desktop's logout lost the settings and the finished runs' tmLast.
TEST_F(DesktopBehaviourTest, EndOfSessionAbortsTheRunAndSavesAsExitDoes) {
    WriteFile(dir / "small/a.txt", "a");
    WriteBigFile(dir / "big/big.bin");
    // Slow copies, so that a run is still going when the session ends.
    CFaultFileSystem fs;
    fs.onCopyBlock = [](const FsSource&, std::int64_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    Open({Condition("先", "small", "out1"), Condition("大", "big", "out2")});
    // Has to come before the click that starts the run, so that the run copies through the slowed
    // file system.
    Window().GetRunState().context.pFileSystem = &fs;
    // The spy is set up before the session ends, so the signal cannot slip by before anyone counts
    // it.
    QSignalSpy finished(&Window(), &QDialog::finished);
    SelectAll();
    QTest::mouseClick(Button(1010), Qt::LeftButton);
    // Together the two waits fix the moment of the test: the first condition's file is in place,
    // and the running item is index 1, the big one. The expected tmLast values below depend on
    // just this state.
    ASSERT_TRUE(
        WaitFor([&] { return fs.Calls(FsCall::CopyFileTo) > 0 && Exists(dir / "out1/a.txt"); }));
    ASSERT_TRUE(WaitFor([&] { return View()->GetRunningItem() == 1; }));

    Window().OnEndSession();
    // OnEndSession need not have finished the window by the time it returns, so the signal is
    // waited for, with 20 seconds to stop the slowed copy.
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, 20000)) << "the window ends";
    EXPECT_FALSE(Window().IsRunInProgress());
    EXPECT_TRUE(State().WasAborted()) << "the run was aborted first";
    // The part of the big file copied before the abort must not be left behind under its final
    // name.
    EXPECT_FALSE(Exists(dir / "out2/big.bin"));
    EXPECT_TRUE(boxes.empty()) << "nobody is asked anything";
    const std::string ini = ReadFile(dir / "Quillfen.ini");
    // The first condition was done before the abort, so its time must reach the file even though
    // the run as a whole was broken off.
    EXPECT_EQ(Ini(ini, "Data000", "tmLast"), std::to_string(kNow)) << ini;
    EXPECT_EQ(Ini(ini, "Data001", "tmLast"), "0") << "the aborted one did not finish";
    // Ini also gives the empty string for a missing key, so this shows that the window's placement
    // was written as well.
    EXPECT_FALSE(Ini(ini, "Window", "nMainRight").empty());
}

TEST_F(DesktopBehaviourTest, EndOfSessionClosesAnOpenDialogFirst) {
    Open();
    QSignalSpy finished(&Window(), &QDialog::finished);
    bool bDialogUp = false;
    // The callback is registered first because OnNew blocks in the dialog's modal loop.
    // OnEndSession is then called from inside that loop, and OnNew returns only once the dialog
    // has been closed.
    WhenModal([&](QDialog*) {
        bDialogUp = true;
        Window().OnEndSession();
    });
    Window().OnNew();
    // Without this check the test could pass with no dialog ever shown, and so with the session
    // never ended from inside one.
    EXPECT_TRUE(bDialogUp);
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Exists(dir / "Quillfen.ini"));
    EXPECT_TRUE(Window().IsEndingSession());
}

TEST_F(DesktopBehaviourTest, ASecondStartBringsTheMinimisedWindowBack) {
    Open();
    Window().showMinimized();
    ASSERT_TRUE(Window().isMinimized());
    // No second process is started here: the call that answers one is made directly, and it has to
    // undo the minimising, not merely raise the window.
    Window().BringToFront();
    EXPECT_FALSE(Window().isMinimized());
    EXPECT_TRUE(Window().isVisible());
}

// After a plan run the button read 内容(&C) until the next key: Shift went up while another
// window had the keyboard.
TEST_F(DesktopBehaviourTest, TheRunButtonFollowsShiftAsItIsAfterARun) {
    WriteFile(dir / "src/a.txt", "a");
    Open({Condition("一", "src", "dst")});
    SelectAll();
    // sendEvent delivers the key press at once, without the event queue, so the button's text can
    // be checked on the next line.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(View(), &shiftDown);
    ASSERT_EQ(Button(1010)->text(), QStringLiteral("内容(&C)"));
    // Released where this window did not see it.
    keys = Qt::NoModifier;
    Window().OnExecute();
    ASSERT_TRUE(WaitFor([&] { return !Window().IsRunInProgress(); }));
    EXPECT_EQ(Status(), "バックアップ成功");
    EXPECT_EQ(Button(1010)->text(), QStringLiteral("実行(&C)"));

    // Held now without a key event reaching the window: the next look shows it.
    keys = Qt::ShiftModifier;
    // No event announces this change, so the update itself has to ask for the modifiers instead of
    // relying on the last key it saw.
    Window().UpdateControls(-1);
    EXPECT_EQ(Button(1010)->text(), QStringLiteral("内容(&C)"));
}

TEST_F(DesktopBehaviourTest, F1OpensTheHelpOfTheWindowWithTheKeyboard) {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    // The key goes to the list inside the window, not to the window itself, so F1 has to work from
    // a child that has the keyboard.
    QTest::keyClick(View(), Qt::Key_F1);
    // Stops the test here if no help opened, because the next line uses the help browser without a
    // check.
    ASSERT_EQ(CountOpenHelp(), 1);
    EXPECT_EQ(GetHelpBrowser()->source().toString(), HelpPageUrl(HELP_MAIN));

    // A dialog's own F1 is tried under the window manager (tests/desktop).
}

TEST_F(DesktopBehaviourTest, FieldsAndListsAreNamedByTheirLabels) {
    // Asks the accessibility interface instead of the widget's own property, so the test sees the
    // name a screen reader is given. "(none)" keeps a missing interface apart from an empty name
    // in the failure output.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QStringLiteral("(none)");
    };
    CConditionDlg dlg;
    const struct {
        int nId;
        const char* label;
    } fields[] = {
        {1021, "名前"},         {1024, "バックアップ元フォルダ"}, {1027, "バックアップ先フォルダ"},
        {1031, "対象ファイル"}, {1033, "除外ファイル"},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(name(FindControl<QWidget>(&dlg, f.nId)), QString::fromUtf8(f.label)) << f.nId;
    }
    Open();
    EXPECT_EQ(name(GroupList()), QStringLiteral("グループ"));
    EXPECT_EQ(name(View()), QStringLiteral("バックアップ条件"));
    // A mnemonic in brackets at the end goes completely, since "(S)" would only be noise when read
    // aloud. Within a word only the mark goes, and a doubled "&&" stands for one real "&".
    EXPECT_EQ(AccessibleText(QStringLiteral("サブフォルダも処理する(&S)")),
              QStringLiteral("サブフォルダも処理する"));
    EXPECT_EQ(AccessibleText(QStringLiteral("R&&D &Help")), QStringLiteral("R&D Help"));
}

// The window manager gave the fixed name dialog minimise and maximise buttons.
TEST_F(DesktopBehaviourTest, FixedDialogsAskForTheHintsOfAFixedDialog) {
    CNameDlg name;
    CRestoreDlg restore;
    COptionDlg option;
    CConditionDlg condition;
    CAboutDlg about;
    CLogDlg log;
    // The dialogs are built but never shown, so the flags are what each one asks for, before a
    // window manager has any say. The title in each message tells which dialog failed.
    for (QWidget* dlg :
         std::initializer_list<QWidget*>{&name, &restore, &option, &condition, &about, &log}) {
        const Qt::WindowFlags flags = dlg->windowFlags();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint))
            << dlg->windowTitle().toStdString();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint))
            << dlg->windowTitle().toStdString();
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << dlg->windowTitle().toStdString();
        EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint))
            << dlg->windowTitle().toStdString();
        // Equal smallest and largest sizes leave nothing to resize, even where a window manager
        // ignores the fixed size hint.
        EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << dlg->windowTitle().toStdString();
    }
    Open();
    // The counter-check: the buttons are taken from the dialogs only, and the main window keeps
    // them.
    EXPECT_TRUE(Window().windowFlags().testFlag(Qt::WindowMinMaxButtonsHint)) << "the main window";
}

// The restore dialog's explanation lost its last line, and the name dialog's caption was cut.
TEST_F(DesktopBehaviourTest, TextsGetTheRoomTheyNeed) {
    CRestoreDlg restore;
    QLabel* explanation = nullptr;
    // The explanation is picked out by a piece of its text. If that wording changes, the pointer
    // stays null and the assertion below stops the test.
    for (QLabel* label : restore.findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("[確認]"))) {
            explanation = label;
        }
    }
    ASSERT_NE(explanation, nullptr);
    // heightForWidth is the height the wrapped text needs at the label's present width; with
    // anything less the last line is cut.
    EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width()));
    const int nBottom = explanation->geometry().bottom();
    for (QWidget* child : restore.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Whatever starts lower than the explanation must also start below its bottom edge, so a
        // taller label has to push the rest down. isVisibleTo is used because the dialog is not
        // shown, and isVisible would be false for each child.
        if (child != explanation && child->isVisibleTo(&restore) && child->y() > explanation->y()) {
            EXPECT_GT(child->y(), nBottom) << child->objectName().toStdString();
        }
        EXPECT_LE(child->geometry().bottom(), restore.height())
            << child->objectName().toStdString();
        EXPECT_LE(child->geometry().right(), restore.width()) << child->objectName().toStdString();
    }

    CNameDlg name;
    // The window manager draws the caption in a font of its own, so the room is reckoned with the
    // bold form of the dialog's font, which runs wider than the plain one.
    QFont bold = name.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_GE(name.width(),
              CaptionRoomWidth(metrics.horizontalAdvance(name.windowTitle()), metrics.height()));
    for (QWidget* child : name.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_LE(child->geometry().right(), name.width());
    }
}

// The sync question wrapped in the middle of "[はい]".
TEST_F(DesktopBehaviourTest, MessagesNeverBreakAButtonName) {
    const QString shown = MessageBoxText(QString::fromUtf8(kSyncQuestion));
    // U+2060 is the word joiner: it has no width and forbids a line break where it stands.
    const QChar joiner(0x2060);
    for (const char* name : {"[はい]", "[いいえ]", "[キャンセル]"}) {
        QString joined;
        // Puts a joiner between each two neighbouring characters and none at the ends. "[はい]" has
        // four characters and so gets three joiners.
        for (const QChar c : QString::fromUtf8(name)) {
            if (!joined.isEmpty()) {
                joined += joiner;
            }
            joined += c;
        }
        EXPECT_TRUE(shown.contains(joined)) << name;
    }
    EXPECT_FALSE(shown.contains(QLatin1Char('\r')));
    EXPECT_TRUE(shown.contains(QLatin1Char('\n')));
    // With the joiners taken out, the question must be what it was except for its line ends, so
    // nothing else was added or lost.
    QString plain = shown;
    plain.remove(joiner);
    EXPECT_EQ(
        plain,
        QString::fromUtf8(kSyncQuestion).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // A bracket that is never closed is no button name and gets no joiners, and "<" stays as it is
    // instead of being escaped as markup.
    EXPECT_EQ(MessageBoxText(QStringLiteral("a < b [x")), QStringLiteral("a < b [x"));
    // Where the line may break: nowhere inside the name.
    QTextLayout layout(shown, QFont(QStringLiteral("IPAPGothic"), 9));
    // Lays the text out in lines of only 120 pixels to force many breaks. createLine gives an
    // invalid line once the text is used up, which ends the loop.
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(120);
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QString text = shown.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
        // A name broken across two lines would leave its "[" on one and its "]" on the next, so
        // the counts on each line have to agree.
        EXPECT_EQ(text.count(QLatin1Char('[')), text.count(QLatin1Char(']'))) << text.toStdString();
    }
}

// Ticking 常に手前に表示 hid the dialog, which ended its modal loop as a cancel.
TEST_F(DesktopBehaviourTest, AlwaysOnTopKeepsTheDialogAndItsEdits) {
    CConditionDlg dlg;
    bool bStillModal = false;
    // Runs inside the modal loop of DoModal below. The fields are filled before the box is ticked,
    // so the result also shows whether the edits lived through the change.
    WhenModal([&](QDialog* modal) {
        QTest::keyClicks(FindControl<QLineEdit>(modal, 1021), QStringLiteral("name"));
        QTest::keyClicks(FindControl<QLineEdit>(modal, 1024), QStringLiteral("/src"));
        QTest::keyClicks(FindControl<QComboBox>(modal, 1027)->lineEdit(), QStringLiteral("/dst"));
        QTest::mouseClick(FindControl<QCheckBox>(modal, 1036), Qt::LeftButton);
        // Lets the events that follow the tick be handled, so that a dialog about to hide would
        // have done so before the next line looks.
        QTest::qWait(50);
        // Noted before OK is clicked, because afterwards the dialog is gone in either case.
        bStillModal = QApplication::activeModalWidget() == modal && modal->isVisible();
        QTest::mouseClick(FindControl<QPushButton>(modal, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(bStillModal);
    EXPECT_EQ(dlg.GetResult().condition.strName, "name");
    EXPECT_EQ(dlg.GetResult().condition.strTo, "/dst");
    EXPECT_EQ(dlg.GetResult().bTopMost, 1);
}

// Help opened while the condition dialog is up takes input, whether the main window hides for
// the dialog (the dialog is then a window of its own) or stays (the dialog then blocks it).
TEST_F(DesktopBehaviourTest, HelpStaysUsableWhileTheConditionDialogIsUp) {
    // Tells whether a press gets through to a button. It goes to the native window, because an
    // event sent to the widget itself would pass by the modal blocking under test. The release at
    // (1, 1) lies off the button, so no click follows.
    const auto pressReaches = [](QPushButton* button) {
        QSignalSpy pressed(button, &QPushButton::pressed);
        QWindow* window = button->window()->windowHandle();
        const QPoint at = button->mapTo(button->window(), button->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(1, 1));
        return !pressed.isEmpty();
    };
    for (int bNoHideMain : {0, 1}) {
        Open();
        // Set after Open, on the state of the window just opened, and before OnNew, which decides
        // whether to hide.
        State().GetSettings().bNoHideMain = bNoHideMain;
        ShowHelp(&Window(), HELP_MAIN);
        // The three flags start at the opposite of what is expected, so the test fails if the
        // callback never runs.
        bool bHelpReached = false;
        bool bMainReached = true;
        bool bMainShown = !bNoHideMain;
        WhenModal([&](QDialog* modal) {
            bMainShown = Window().isVisible();
            QWidget* help = GetHelpWindow();
            bHelpReached =
                help && pressReaches(help->findChild<QPushButton*>(QStringLiteral("aboutButton")));
            // Only a shown main window can be pressed. When it is hidden, bMainShown is the whole
            // check.
            if (bNoHideMain) {
                bMainReached = pressReaches(Button(1013));
            }
            // Ends the modal loop; without it OnNew would not return.
            modal->reject();
        });
        Window().OnNew();
        EXPECT_TRUE(bHelpReached) << bNoHideMain;
        EXPECT_EQ(bMainShown, bNoHideMain != 0);
        if (bNoHideMain) {
            EXPECT_FALSE(bMainReached) << "the shown main window waits for the dialog";
        }
        // Help does not close with the main window, so both are closed to give the second round a
        // fresh start.
        CloseAllHelp();
        CloseWindow();
    }
}

// The condition dialog came out 41 pixels taller than its template: its drop rule, written
// with tab stops, had been measured as wrapped plain text and laid out as a table afterwards.
TEST_F(DesktopBehaviourTest, TheConditionDialogIsItsTemplateInItsFont) {
    CConditionDlg dlg;
    EXPECT_EQ(dlg.size(), DialogUnitsToPixels(&dlg, 0, 0, 315, 191).size());
    QLabel* rule = nullptr;
    // Controls without an id of their own share the name "-1", so the rule is told from the other
    // labels by its rich text.
    for (QLabel* label : dlg.findChildren<QLabel*>(QStringLiteral("-1"))) {
        if (label->textFormat() == Qt::RichText) {
            rule = label;
        }
    }
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->geometry(), DialogUnitsToPixels(&dlg, 122, 138, 78, 41));
    // The place comes from the template, so the text has to fit into it: a greater needed height
    // would mean lines cut off at the bottom.
    EXPECT_LE(rule->heightForWidth(rule->width()), rule->height()) << "all five lines shown";
    // Four line breaks separate five lines. The accessible name must keep them, or the tabbed rows
    // would be read as one run of words.
    EXPECT_EQ(rule->accessibleName().count(QLatin1Char('\n')), 4) << "read as five lines";
    // Measuring the template and building it are two ways to the same size, and they must not
    // drift apart.
    EXPECT_EQ(MeasuredTemplateSize(&dlg, kTemplate129), dlg.size());
}

// Two focusable buttons of no size, two buttons both named "...", ↑ and ↓ without a
// description, a progress bar and a name field without a name.
TEST_F(DesktopBehaviourTest, ControlsHaveNamesAndHiddenOnesTakeNoFocus) {
    // A missing interface gives an empty string here, so it fails the checks below just as a
    // missing name does.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    };
    const auto description = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Description) : QString();
    };
    Open();
    for (int nId : {1000, 2}) {
        EXPECT_EQ(Control<QWidget>(nId)->focusPolicy(), Qt::NoFocus) << nId;
    }
    EXPECT_FALSE(name(Progress()).isEmpty());
    EXPECT_FALSE(name(Control<QWidget>(IDC_SIZE_GRIP)).isEmpty());

    CConditionDlg dlg;
    const QString from = name(FindControl<QWidget>(&dlg, 1025));
    const QString to = name(FindControl<QWidget>(&dlg, 1028));
    // The two buttons must differ from each other as well as from their caption, or a listener
    // could not tell source from target.
    EXPECT_NE(from, QStringLiteral("..."));
    EXPECT_NE(from, to);
    for (int nId : {1022, 1029}) {
        EXPECT_FALSE(description(FindControl<QWidget>(&dlg, nId)).isEmpty()) << nId;
    }
    for (int nId : {1027, 1031, 1033}) {
        auto* combo = FindControl<QComboBox>(&dlg, nId);
        // The line edit inside an editable combo box is a widget with a name of its own, so the
        // combo box's name has to be set on it too. FieldsAndListsAreNamedByTheirLabels checks
        // what that name is.
        EXPECT_EQ(combo->lineEdit()->accessibleName(), combo->accessibleName()) << nId;
    }
    CNameDlg nameDlg;
    EXPECT_FALSE(name(FindControl<QWidget>(&nameDlg, 1021)).isEmpty());
}

// Openbox offers to minimise every dialog, whatever its hints: a modal dialog it minimises
// comes back, as long as its owner is in sight.
TEST_F(DesktopBehaviourTest, AModalDialogThatIsMinimisedComesBack) {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    // The dialog is given the main window as its owner, and that window is shown, which is the
    // case in which it has to come back.
    COptionDlg option({}, &Window());
    bool bBack = false;
    WhenModal([&](QDialog* modal) {
        modal->showMinimized();
        // qWaitFor keeps handling events while it waits, so the dialog can restore itself, and it
        // stops as soon as it has. The dialog is rejected either way, so a failure does not leave
        // the test stuck in the loop.
        bBack = QTest::qWaitFor([&] { return !modal->isMinimized() && modal->isVisible(); });
        modal->reject();
    });
    option.DoModal();
    EXPECT_TRUE(bBack);
}

// A notification server on a bus of the test's own.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The four lists grow together, so the same index in each belongs to the same call.
    QStringList bodies;
    QStringList apps;
    QStringList icons;
    QStringList entries;

public slots:
    // Qt derives the D-Bus signature from the parameter types, so the unused ones have to stay for
    // the call to match. The answer serves as the notification's id and counts from 1.
    uint Notify(const QString& app, uint, const QString& icon, const QString&, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        apps << app;
        icons << icon;
        entries << hints.value(QStringLiteral("desktop-entry")).toString();
        bodies << body;
        return static_cast<uint>(bodies.size());
    }
};

TEST_F(DesktopBehaviourTest, TheEndOfALongRunOutOfSightIsNotified) {
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000)) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    // The daemon prints its address as one line, and the newline has to go before the address can
    // be used to connect.
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    const QString busName = QStringLiteral("quillfen-notify-test");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, busName);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        FakeNotifications server;
        // The object is registered before the service name, so no caller can find the name with
        // nothing behind it.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        WriteFile(dir / "src/a.txt", "a");
        Open({Condition("一", "src", "dst")});
        Window().SetNotifyBus(address);
        // With a limit of 0 ms even the copy of one tiny file counts as a long run, so only the
        // window's visibility decides.
        Window().SetLongRunMs(0);
        SelectAll();
        Window().showMinimized();
        Window().OnExecute();
        ASSERT_TRUE(WaitFor([&] { return !Window().IsRunInProgress(); }));
        // The notification travels over the bus and may arrive after the run has ended, so it gets
        // a wait of its own.
        ASSERT_TRUE(WaitFor([&] { return !server.bodies.isEmpty(); }, 10000));
        EXPECT_EQ(server.bodies.front(), QStringLiteral("バックアップ成功"));
        EXPECT_EQ(server.apps.front(), QStringLiteral("Quillfen"));
        // The server finds the program's name and icon by its desktop file's id.
        const std::string entry = server.entries.front().toStdString();
        const std::string desktopFile =
            ReadFile(std::string(QUILLFEN_SOURCE_DIR) + "/res/desktop/" + entry + ".desktop");
        EXPECT_FALSE(desktopFile.empty()) << "no desktop file of the id \"" << entry << "\"";
        // The newlines on both sides make the whole line match, so an icon name that is only the
        // beginning of the right one does not pass.
        EXPECT_NE(desktopFile.find("\nIcon=" + server.icons.front().toStdString() + "\n"),
                  std::string::npos)
            << desktopFile;

        // In sight, no notification.
        Window().showNormal();
        // The limit is still 0, so the shown window is the only reason for silence.
        Window().OnExecute();
        ASSERT_TRUE(WaitFor([&] { return !Window().IsRunInProgress(); }));
        // Something that must not happen cannot be waited for, so a late notification gets 300 ms
        // to show up before the count is checked.
        QTest::qWait(300);
        EXPECT_EQ(server.bodies.size(), 1);

        // A short run out of sight: none either.
        Window().SetLongRunMs(60000);
        Window().hide();
        Window().OnExecute();
        ASSERT_TRUE(WaitFor([&] { return !Window().IsRunInProgress(); }));
        QTest::qWait(300);
        EXPECT_EQ(server.bodies.size(), 1);
        Window().show();
        // The server is a local object, so it leaves the bus before it is destroyed at the end of
        // this block.
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    // Qt closes a named connection only when no QDBusConnection object refers to it any more,
    // which is why bus lives in the block above. The daemon is stopped last.
    QDBusConnection::disconnectFromBus(busName);
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace

#include "DesktopBehaviourTest.moc"
