/*
 * Drives the condition dialog as a user would, with keys, clicks and drops, and checks its fields
 * and the result it hands back. Run opens the dialog modally, performs the test's steps inside it
 * and closes it with OK or Cancel; drop tests mostly work on a dialog that is never opened. The
 * fixture replaces the folder browser and the reading of modifier keys with hooks, so a test sets
 * browseAnswer or keys before the step that uses them. Controls are found by their number, which
 * is also their object name.
 */
#include "ui/qt/ConditionDlg.h"

#include "../support/QtApp.h"
#include "../support/TempFolder.h"
#include "model/HistoryList.h"
#include "platform/MessageIds.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/KeyState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

template <class T> T* Control(QWidget* dlg, int nId) {
    // The result is null when no child has this number or when it has another type. The helpers
    // below pass that on, so a wrong number shows up as a null pointer in the test.
    return dlg->findChild<T*>(QString::number(nId));
}

QLineEdit* Name(QWidget* dlg) {
    return Control<QLineEdit>(dlg, 1021);
}
QLineEdit* From(QWidget* dlg) {
    return Control<QLineEdit>(dlg, 1024);
}
// An editable combo box: typed keys go to its lineEdit(), while currentText() gives the text of
// the field.
QComboBox* To(QWidget* dlg) {
    return Control<QComboBox>(dlg, 1027);
}
QComboBox* Target(QWidget* dlg) {
    return Control<QComboBox>(dlg, 1031);
}
QComboBox* Exclude(QWidget* dlg) {
    return Control<QComboBox>(dlg, 1033);
}
QPushButton* Button(QWidget* dlg, int nId) {
    return Control<QPushButton>(dlg, nId);
}

// Sends a drop of paths onto widget with the given keys, as the window system would.
void Drop(QWidget* widget, const QStringList& paths, Qt::KeyboardModifiers modifiers) {
    // The events only point to this data and do not own it. It has to live until both have been
    // handled and is deleted at the end.
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    mime->setUrls(urls);
    const QPointF where(widget->width() / 2.0, widget->height() / 2.0);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    // sendEvent returns after the widget has handled the event, so the result can be checked on
    // the next line.
    QCoreApplication::sendEvent(widget, &enter);
    // A drag that is not accepted on entering would get no drop from the window system, so sending
    // one below would prove nothing.
    EXPECT_TRUE(enter.isAccepted()) << widget->objectName().toStdString();
    QDropEvent drop(where, Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &drop);
    delete mime;
}

class ConditionDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // Stands in for the real folder dialog: it notes the title and the starting folder and
        // returns browseAnswer at once. An empty answer means that the user cancelled.
        previousBrowser = CConditionDlg::SetFolderBrowser(
            [this](QWidget*, const QString& title, const QString& start) {
                browseTitles << title;
                browseStarts << start;
                return browseAnswer;
            });
        // Reads keys at the time of the call, so a test can change the modifiers between two
        // clicks.
        previousKeys = SetModifiersHook([this] { return keys; });
        std::filesystem::create_directories(Dir("データ/写真"));
        TempFolder::WriteText(Dir("データ/旅行.jpg"), "x");
        TempFolder::WriteText(Dir("archive.tar.gz"), "x");
        TempFolder::WriteText(Dir("README"), "x");
    }
    void TearDown() override {
        CancelWhenModal();
        // Both hooks capture this fixture, so the earlier ones have to be back before it is
        // destroyed.
        CConditionDlg::SetFolderBrowser(previousBrowser);
        SetModifiersHook(previousKeys);
        CloseAllHelp();
    }
    std::string Dir(const std::string& name) const { return temp.Path(name); }
    QString File(const std::string& name) const { return QString::fromStdString(temp.Path(name)); }

    // Opens dlg modally, runs body inside it and closes it with OK (when enabled) or Cancel.
    int Run(CConditionDlg& dlg, const std::function<void()>& body, bool bOk = true) {
        // The steps have to be registered before DoModal, because that call returns only after the
        // dialog has closed. The references they capture stay valid for that long.
        WhenModal([&](QDialog* modal) {
            body();
            if (bOk) {
                QTest::mouseClick(Button(modal, IDOK), Qt::LeftButton);
            }
            // A click on a disabled OK button does nothing and leaves the dialog open. Without
            // this Cancel, DoModal would not return and the test would hang.
            if (modal->isVisible()) {
                modal->reject();
            }
        });
        return dlg.DoModal();
    }

    TempFolder temp;
    QString browseAnswer;
    QStringList browseTitles;
    QStringList browseStarts;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    FolderBrowser previousBrowser;
    ModifiersHook previousKeys;
};

TEST_F(ConditionDlgTest, TemplateTextsAndTabOrder) {
    CConditionDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Backup条件設定"));
    const std::vector<std::pair<int, const char*>> labels = {{1023, "バックアップ元フォルダ(&F)"},
                                                             {1026, "バックアップ先フォルダ(&T)"},
                                                             {1030, "対象ファイル(&G)"},
                                                             {1032, "除外ファイル(&E)"}};
    // Each control is checked for null first, since reading the text of a missing one would crash
    // instead of failing.
    for (const auto& [nId, text] : labels) {
        ASSERT_NE(Control<QLabel>(&dlg, nId), nullptr) << nId;
        EXPECT_EQ(Control<QLabel>(&dlg, nId)->text(), QString::fromUtf8(text));
    }
    const std::vector<std::pair<int, const char*>> buttons = {
        {1025, "..."}, {1028, "..."}, {1022, "↑"},       {1029, "↓"},
        {1, "OK"},     {2, "ｷｬﾝｾﾙ"},  {1017, "ﾍﾙﾌﾟ(&H)"}};
    for (const auto& [nId, text] : buttons) {
        ASSERT_NE(Button(&dlg, nId), nullptr) << nId;
        EXPECT_EQ(Button(&dlg, nId)->text(), QString::fromUtf8(text));
    }
    EXPECT_TRUE(Button(&dlg, IDOK)->isDefault());
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1034)->text(), QStringLiteral("サブフォルダも処理する(&S)"));
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1035)->text(), QStringLiteral("同期する(&Y)"));
    EXPECT_EQ(Control<QCheckBox>(&dlg, 1036)->text(), QStringLiteral("常に手前に表示(&M)"));

    // The focus chain follows the template from the source field on.
    const std::vector<int> order = {1024, 1025, 1027, 1028, 1021, 1031, 1033, 1022,
                                    1029, 1034, 1035, 1036, 1,    2,    1017};
    std::vector<int> seen;
    QWidget* widget = From(&dlg);
    do {
        bool bId = false;
        const int nId = widget->objectName().toInt(&bId);
        // The chain also runs through widgets without a number, such as the edit part of a combo
        // box, and through labels that the Tab key skips. Neither belongs in the list.
        if (bId && nId > 0 && (widget->focusPolicy() & Qt::TabFocus)) {
            seen.push_back(nId);
        }
        widget = widget->nextInFocusChain();
    } while (widget && widget != From(&dlg) && seen.size() < 40);
    EXPECT_EQ(seen, order);
}

TEST_F(ConditionDlgTest, OkButtonNeedsNameSourceAndDestination) {
    CConditionDlg dlg;
    std::vector<bool> states;
    const int result = Run(dlg, [&] {
        // One state is noted after each change: empty, name, name and source, all three,
        // destination deleted, a blank as destination, name cleared. Only the fourth and the sixth
        // enable the button.
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        QTest::keyClicks(Name(&dlg), QStringLiteral("name"));
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        QTest::keyClicks(From(&dlg), QStringLiteral("/src"));
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        QTest::keyClicks(To(&dlg)->lineEdit(), QStringLiteral("/d"));
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        To(&dlg)->lineEdit()->selectAll();
        QTest::keyClick(To(&dlg)->lineEdit(), Qt::Key_Backspace);
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        QTest::keyClicks(To(&dlg)->lineEdit(), QStringLiteral(" "));
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        Name(&dlg)->clear();
        states.push_back(Button(&dlg, IDOK)->isEnabled());
        // Gives the name back, because Run can only end with IDOK when the button is enabled.
        QTest::keyClicks(Name(&dlg), QStringLiteral("n"));
    });
    EXPECT_EQ(states, (std::vector<bool>{false, false, false, true, false, true, false}));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetResult().condition.strName, "n");
    EXPECT_EQ(dlg.GetResult().condition.strFrom, "/src");
    // The single blank is handed over as typed, neither trimmed nor taken for empty.
    EXPECT_EQ(dlg.GetResult().condition.strTo, " ");
    EXPECT_TRUE(dlg.GetResult().condition.strTarget.empty());
    EXPECT_TRUE(dlg.GetResult().strPickedTo.empty()); // typed only
    EXPECT_TRUE(dlg.GetResult().bEnteredTo);
}

TEST_F(ConditionDlgTest, MembersInAndOutAndCancelKeepsThem) {
    ConditionDlgInput input;
    input.condition.strName = "写真";
    input.condition.strFrom = "/home/u/写真";
    input.condition.strTo = "/mnt/予備";
    input.condition.strTarget = "*.jpg";
    input.condition.strExclude = "*.tmp";
    input.condition.bSync = 1;
    CConditionDlg dlg(input);
    bool bOk = false;
    const int result = Run(
        dlg,
        [&] {
            // Kept in a variable to be checked after closing: a dialog opened with its three
            // needed fields filled has OK enabled from the start.
            bOk = Button(&dlg, IDOK)->isEnabled();
            EXPECT_EQ(To(&dlg)->currentText(), QStringLiteral("/mnt/予備"));
            EXPECT_EQ(Target(&dlg)->currentText(), QStringLiteral("*.jpg"));
            EXPECT_EQ(Exclude(&dlg)->currentText(), QStringLiteral("*.tmp"));
            EXPECT_TRUE(Control<QCheckBox>(&dlg, 1035)->isChecked());
            EXPECT_FALSE(Control<QCheckBox>(&dlg, 1034)->isChecked());
            // Without an active window Qt reports no focus widget at all, as can happen on a test
            // display, so that counts as well.
            EXPECT_TRUE(From(&dlg)->hasFocus() || QApplication::focusWidget() == nullptr);
            // These changes are there to be lost: the result after Cancel must still show the
            // values that were passed in.
            Name(&dlg)->setText(QStringLiteral("other"));
            Control<QCheckBox>(&dlg, 1035)->setChecked(false);
        },
        false);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(dlg.GetResult().condition.strName, "写真");
    EXPECT_EQ(dlg.GetResult().condition.bSync, 1);
}

TEST_F(ConditionDlgTest, ListsShowNewestFirst) {
    CHistoryList to, target, exclude;
    to.SetMaxCount(8);
    target.SetMaxCount(8);
    exclude.SetMaxCount(8);
    // The later push has to come out first, so /new is expected at index 0.
    to.Push("/old");
    to.Push("/new");
    target.Push("*.txt");
    ConditionDlgInput input;
    input.condition.strTo = "/typed";
    input.listHistTo = to.GetEntries();
    input.listHistTarget = target.GetEntries();
    input.listHistExclude = exclude.GetEntries();
    CConditionDlg dlg(input);
    Run(
        dlg,
        [&] {
            ASSERT_EQ(To(&dlg)->count(), 2);
            EXPECT_EQ(To(&dlg)->itemText(0), QStringLiteral("/new"));
            EXPECT_EQ(To(&dlg)->itemText(1), QStringLiteral("/old"));
            EXPECT_EQ(To(&dlg)->currentText(),
                      QStringLiteral("/typed")); // the field keeps its text
            EXPECT_EQ(Target(&dlg)->count(), 1);
            EXPECT_EQ(Exclude(&dlg)->count(), 0);
            // Filling the list must not select its entry, or an old pattern would slip into a new
            // condition.
            EXPECT_TRUE(Target(&dlg)->currentText().isEmpty());
        },
        false);
}

TEST_F(ConditionDlgTest, PickingADestinationEnablesOkAndIsRemembered) {
    CHistoryList to;
    to.SetMaxCount(8);
    to.Push("/mnt/履歴");
    ConditionDlgInput input;
    input.condition.strName = "n";
    input.condition.strFrom = "/src";
    input.listHistTo = to.GetEntries();
    CConditionDlg dlg(input);
    const int result = Run(dlg, [&] {
        // An entry in the history is not enough; the field itself is still empty.
        EXPECT_FALSE(Button(&dlg, IDOK)->isEnabled());
        // A pick: the list entry is chosen; the edit part may not show it yet.
        To(&dlg)->setCurrentIndex(0);
        // Clears the text that setCurrentIndex put there, to recreate the moment when the pick is
        // known but not yet shown.
        To(&dlg)->setEditText(QString());
        // Setting the index from code does not emit activated, which Qt keeps for choices by the
        // user, so the test emits it.
        emit To(&dlg)->activated(0);
        EXPECT_TRUE(Button(&dlg, IDOK)->isEnabled());
        // The pick counted once, when OK was enabled: decided again, the empty field counts.
        dlg.UpdateOkButton();
        EXPECT_FALSE(Button(&dlg, IDOK)->isEnabled());
        // Restores the text and has the button decided again, so that Run can close with OK.
        To(&dlg)->setEditText(QStringLiteral("/mnt/履歴"));
        dlg.UpdateOkButton();
    });
    EXPECT_EQ(result, IDOK);
    // The picked entry is reported although the field was emptied and refilled by code in between.
    EXPECT_EQ(dlg.GetResult().strPickedTo, "/mnt/履歴");
}

TEST_F(ConditionDlgTest, BrowsingOpensAtTheFieldAndSetsPickedTo) {
    ConditionDlgInput input;
    input.condition.strName = "n";
    input.condition.strFrom = "/start/from";
    input.condition.strTo = "/start/to";
    CConditionDlg dlg(input);
    const int result = Run(dlg, [&] {
        // Each browse returns the answer set just before the click, and the field it fills is
        // where the next browse of that field starts.
        browseAnswer = QString::fromStdString(Dir("データ"));
        QTest::mouseClick(Button(&dlg, 1025), Qt::LeftButton);
        EXPECT_EQ(From(&dlg)->text(), browseAnswer);
        browseAnswer = QStringLiteral("/");
        QTest::mouseClick(Button(&dlg, 1028), Qt::LeftButton);
        EXPECT_EQ(To(&dlg)->currentText(), QStringLiteral("/")); // the root stays "/"
        browseAnswer = QString::fromStdString(Dir("データ/写真"));
        QTest::mouseClick(Button(&dlg, 1028), Qt::LeftButton);
        browseAnswer.clear(); // cancelled: the field keeps its text
        QTest::mouseClick(Button(&dlg, 1025), Qt::LeftButton);
        // The source keeps the folder of the first browse, which the ↓ button below builds on.
        EXPECT_EQ(From(&dlg)->text(), QString::fromStdString(Dir("データ")));
        // ↓ composes a destination but the browsed folder stays the one remembered.
        QTest::mouseClick(Button(&dlg, 1029), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDOK);
    // Source, destination, destination again, and the cancelled source: four calls, as a cancelled
    // one has opened the browser too.
    ASSERT_EQ(browseStarts.size(), 4);
    EXPECT_EQ(browseStarts[0], QStringLiteral("/start/from"));
    EXPECT_EQ(browseStarts[1], QStringLiteral("/start/to"));
    // The third browse starts at the root because the second one had put / into the field.
    EXPECT_EQ(browseStarts[2], QStringLiteral("/"));
    EXPECT_EQ(browseTitles[0], QStringLiteral("バックアップ元フォルダを指定してください"));
    EXPECT_EQ(browseTitles[1], QStringLiteral("バックアップ先フォルダを指定してください"));
    EXPECT_EQ(dlg.GetResult().strPickedTo, Dir("データ/写真"));
    // The button added the last part of the source to the destination, while strPickedTo above
    // still holds the bare folder from the browser.
    EXPECT_EQ(dlg.GetResult().condition.strTo, Dir("データ/写真") + "/データ");
}

TEST_F(ConditionDlgTest, UpAndDownButtonsCycle) {
    ConditionDlgInput input;
    input.condition.strFrom = "/データ/写真";
    input.condition.strTo = "/backup";
    CConditionDlg dlg(input);
    QStringList names;
    QStringList dests;
    Run(
        dlg,
        [&] {
            // The ↑ button offers the parts of the source path as the name, from the last to the
            // first, then an empty name, and then starts over. The fourth click therefore leaves
            // 写真 again.
            for (int i = 0; i < 4; ++i) {
                QTest::mouseClick(Button(&dlg, 1022), Qt::LeftButton);
                names << Name(&dlg)->text();
            }
            // Each ↓ click takes one more part of the source: first 写真, then データ/写真. The third
            // click finds no part left and changes nothing.
            for (int i = 0; i < 3; ++i) {
                QTest::mouseClick(Button(&dlg, 1029), Qt::LeftButton);
                dests << To(&dlg)->currentText();
            }
            EXPECT_TRUE(Button(&dlg, IDOK)->isEnabled()); // ↓ decided the OK state
            // With Control the button does not go on with the path it composed but adds to it, so
            // 写真 appears a second time.
            keys = Qt::ControlModifier;
            QTest::mouseClick(Button(&dlg, 1029), Qt::LeftButton);
            dests << To(&dlg)->currentText();
        },
        false);
    EXPECT_EQ(names, (QStringList{"写真", "データ", "", "写真"}));
    EXPECT_EQ(dests, (QStringList{"/backup/写真", "/backup/データ/写真", "/backup/データ/写真",
                                  "/backup/データ/写真/写真"}));
    // A destination composed with the button is not one that was picked.
    EXPECT_TRUE(dlg.GetResult().strPickedTo.empty());
}

struct DropCase {
    Qt::KeyboardModifiers keys;
    const char* pattern; // for "旅行.jpg" dropped on an empty pattern field
};

// Shift replaces the name with *, Alt replaces the extension, and both together keep only the
// first character of the name. Control adds to the field with a blank before the pattern, which
// shows even when the field was empty.
const DropCase kDropCases[] = {
    {Qt::NoModifier, "旅行.jpg"},
    {Qt::ShiftModifier, "*.jpg"},
    {Qt::AltModifier, "旅行.*"},
    {Qt::ShiftModifier | Qt::AltModifier, "旅*.*"},
    {Qt::ControlModifier, " 旅行.jpg"},
    {Qt::ControlModifier | Qt::ShiftModifier, " *.jpg"},
    {Qt::ControlModifier | Qt::AltModifier, " 旅行.*"},
    {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, " 旅*.*"},
};

TEST_F(ConditionDlgTest, DropsOnEveryTargetWithEveryModifier) {
    const QString file = File("データ/旅行.jpg");
    const QString folder = QString::fromStdString(Dir("データ/写真"));
    const QString extra = File("README");
    for (const DropCase& c : kDropCases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        // A label takes drops for the field beside it: 1030 goes with 1031, 1032 with 1033.
        for (int nId : {1030, 1031, 1032, 1033}) {
            CConditionDlg dlg;
            QWidget* target = Control<QWidget>(&dlg, nId);
            if (auto* combo = qobject_cast<QComboBox*>(target)) {
                target = combo->lineEdit(); // where the drop really lands
            }
            // Two files are dropped but only the first is used, so README must leave no trace.
            Drop(target, {file, extra}, c.keys);
            // The numbers up to 1031 belong to the target pattern and the rest to the exclude
            // pattern; the field not dropped on has to stay empty.
            QComboBox* field = nId <= 1031 ? Target(&dlg) : Exclude(&dlg);
            QComboBox* other = nId <= 1031 ? Exclude(&dlg) : Target(&dlg);
            EXPECT_EQ(field->currentText(), pattern) << nId << " " << c.pattern;
            EXPECT_TRUE(other->currentText().isEmpty());
            EXPECT_TRUE(From(&dlg)->text().isEmpty());
        }
        for (int nId : {1023, 1024}) {
            CConditionDlg dlg;
            // Text put in beforehand shows that a drop on the source leaves the exclude pattern
            // alone.
            Exclude(&dlg)->setEditText(QStringLiteral("keep"));
            Drop(Control<QWidget>(&dlg, nId), {file, extra}, c.keys);
            // A file on the source is split: its folder becomes the source and its name, shaped by
            // the keys, the target pattern.
            EXPECT_EQ(From(&dlg)->text(), QString::fromStdString(Dir("データ")));
            EXPECT_EQ(Target(&dlg)->currentText(), pattern) << nId;
            EXPECT_EQ(Exclude(&dlg)->currentText(), QStringLiteral("keep"));
            // A folder on the source is taken whole.
            Drop(Control<QWidget>(&dlg, nId), {folder}, c.keys);
            EXPECT_EQ(From(&dlg)->text(), folder);
            EXPECT_TRUE(Name(&dlg)->text().isEmpty());
            EXPECT_TRUE(To(&dlg)->currentText().isEmpty());
        }
        for (int nId : {1026, 1027}) {
            CConditionDlg dlg;
            // With name and source filled, the OK button depends on the destination alone.
            Name(&dlg)->setText(QStringLiteral("n"));
            From(&dlg)->setText(QStringLiteral("/src"));
            QWidget* target = Control<QWidget>(&dlg, nId);
            if (auto* combo = qobject_cast<QComboBox*>(target)) {
                target = combo->lineEdit();
            }
            Drop(target, {file}, c.keys); // a file on the destination is ignored
            EXPECT_TRUE(To(&dlg)->currentText().isEmpty());
            EXPECT_FALSE(Button(&dlg, IDOK)->isEnabled());
            Drop(target, {folder, file}, c.keys);
            EXPECT_EQ(To(&dlg)->currentText(), folder);
            // A folder dropped here counts as picked, unlike one that was typed or composed.
            EXPECT_EQ(QString::fromStdString(dlg.GetResult().strPickedTo), folder);
            EXPECT_TRUE(Button(&dlg, IDOK)->isEnabled());
        }
    }
}

TEST_F(ConditionDlgTest, ControlAppendsToThePatternField) {
    CConditionDlg dlg;
    Target(&dlg)->setEditText(QStringLiteral("abc.txt"));
    Drop(Target(&dlg)->lineEdit(), {File("archive.tar.gz")},
         Qt::ControlModifier | Qt::ShiftModifier);
    // The name is cut at its last dot, so archive.tar.gz gives *.gz. Control puts it behind the
    // text already there.
    EXPECT_EQ(Target(&dlg)->currentText(), QStringLiteral("abc.txt *.gz"));
    Drop(Control<QWidget>(&dlg, 1030), {File("archive.tar.gz")}, Qt::AltModifier);
    // Without Control the pattern replaces the whole field.
    EXPECT_EQ(Target(&dlg)->currentText(), QStringLiteral("archive.tar.*"));
    // A folder's name on a pattern field is used like a file name.
    Drop(Control<QWidget>(&dlg, 1032), {QString::fromStdString(Dir("データ/写真"))},
         Qt::ShiftModifier);
    // The folder's name has no dot, so nothing follows the one in the pattern.
    EXPECT_EQ(Exclude(&dlg)->currentText(), QStringLiteral("*."));
}

// Shift shapes "*.txt" here; to a file manager it means move, and a drop taken as a move lets
// the source remove the file that was dropped.
TEST_F(ConditionDlgTest, ADropIsTakenAsACopyWhateverTheKeys) {
    CConditionDlg dlg;
    QWidget* target = Target(&dlg)->lineEdit();
    // Lives on the stack and outlasts the three events that point to it.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(File("archive.tar.gz"))});
    const QPoint where(target->width() / 2, target->height() / 2);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(where, offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    // Makes sure that Qt really proposes a move for Shift; otherwise the checks for a copy below
    // would pass without proving anything.
    ASSERT_EQ(enter.proposedAction(), Qt::MoveAction) << "what the keys propose";
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The source is told this action, so it has to be the copy even though the keys proposed a
    // move.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(where, offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(Target(&dlg)->currentText(), QStringLiteral("*.gz"));

    // A source that offers only a move is refused: nothing is taken from it.
    QDropEvent moveOnly(where, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
    // The refused drop has to leave the pattern as it was, too.
    EXPECT_EQ(Target(&dlg)->currentText(), QStringLiteral("*.gz"));
}

TEST_F(ConditionDlgTest, OtherControlsTakeNoDrops) {
    CConditionDlg dlg;
    // The name field takes no drop either, not even as text.
    for (int nId : {1021, 1022, 1025, 1036}) {
        // A line edit takes text drops by default in Qt, so the name field has to have them
        // switched off.
        EXPECT_FALSE(Control<QWidget>(&dlg, nId)->acceptDrops()) << nId;
    }
    // The dialog itself refuses as well, so a drop between the controls does nothing.
    EXPECT_FALSE(dlg.acceptDrops());
}

TEST_F(ConditionDlgTest, PathHandedOverIsAppliedAtOpening) {
    ConditionDlgInput input;
    input.strDropPath = Dir("データ/旅行.jpg");
    CConditionDlg dlg(input);
    // There is no drop event to carry the keys here, so they come from the hook and have to be set
    // before the dialog opens.
    keys = Qt::ShiftModifier;
    Run(
        dlg,
        [&] {
            // By the time these steps run, the path has been applied just as if the file had been
            // dropped on the source.
            EXPECT_EQ(From(&dlg)->text(), QString::fromStdString(Dir("データ")));
            EXPECT_EQ(Target(&dlg)->currentText(), QStringLiteral("*.jpg"));
        },
        false);
}

TEST_F(ConditionDlgTest, FileAttributes) {
    EXPECT_EQ(GetFileAttributes(QString::fromStdString(Dir("データ"))), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(File("README")), 0u);
    // A missing path has its own value, apart from the 0 of a plain file.
    EXPECT_EQ(GetFileAttributes(File("missing")), INVALID_FILE_ATTRIBUTES);
    // The link points to a real folder, so following it would give the directory attribute.
    std::filesystem::create_directory_symlink(Dir("データ"), Dir("link"));
    EXPECT_EQ(GetFileAttributes(File("link")), 0u); // a symbolic link is never a folder
}

TEST_F(ConditionDlgTest, PositionIsKeptInsideTheWorkAreaAndRemembered) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool bOk : {false, true}) {
        ConditionDlgInput input;
        input.condition.strName = "n";
        input.condition.strFrom = "/a";
        input.condition.strTo = "/b";
        // Far beyond the lower right corner, as when a position was saved on a larger screen.
        input.nSetLeft = area.right() + 5000;
        input.nSetTop = area.bottom() + 5000;
        CConditionDlg dlg(input);
        QPoint opened;
        Run(
            dlg,
            [&] {
                // Taken before the move below, as the opening position is what gets checked
                // against the work area.
                opened = dlg.pos();
                dlg.move(area.left() + 40, area.top() + 30);
            },
            bOk);
        // At least 64 pixels of the work area have to remain to the right of the dialog's left
        // edge, so that it can still be seen and dragged back.
        EXPECT_LE(opened.x(), area.left() + area.width() - 64);
        EXPECT_LT(opened.y(), area.top() + area.height());
        // The position is handed back after Cancel as well as after OK, unlike the fields of the
        // condition.
        EXPECT_EQ(dlg.GetResult().nSetLeft, area.left() + 40) << bOk;
        EXPECT_EQ(dlg.GetResult().nSetTop, area.top() + 30) << bOk;
    }
}

TEST_F(ConditionDlgTest, AlwaysOnTopWhileOpenButTakenOnlyOnOk) {
    CConditionDlg dlg;
    bool bOnTop = false;
    Run(
        dlg,
        [&] {
            EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QTest::mouseClick(Control<QCheckBox>(&dlg, 1036), Qt::LeftButton);
            // The flag has to change at the click, while the dialog is open, not only when it
            // closes.
            bOnTop = dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // Qt hides a window when its flags change, so the dialog has to be shown again. If it
            // were not, the modal run would be left without a visible window.
            EXPECT_TRUE(dlg.isVisible());
        },
        false);
    EXPECT_TRUE(bOnTop);
    // The box was ticked, but Cancel closed the dialog, so the setting keeps the value passed in.
    EXPECT_EQ(dlg.GetResult().bTopMost, 0);

    ConditionDlgInput onTop;
    onTop.bTopMost = 1;
    CConditionDlg again(onTop);
    // The reverse case: a setting that is already on has to be applied by the time the dialog is
    // shown.
    Run(
        again, [&] { EXPECT_TRUE(again.windowFlags().testFlag(Qt::WindowStaysOnTopHint)); }, false);
}

TEST_F(ConditionDlgTest, HelpOpensItsPage) {
    CConditionDlg dlg;
    int nOpen = 0;
    Run(
        dlg,
        [&] {
            QTest::mouseClick(Button(&dlg, 1017), Qt::LeftButton);
            // Counted while the dialog is still open, which shows that help opens beside a modal
            // dialog. TearDown closes the window afterwards.
            nOpen = CountOpenHelp();
        },
        false);
    EXPECT_EQ(nOpen, 1);
    EXPECT_FALSE(HelpPageUrl(12).isEmpty());
}

} // namespace
