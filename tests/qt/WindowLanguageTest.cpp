// Every window in both of its languages: the Japanese source texts and English. Each text is
// whole in its control, no control grew into another, and each window's mnemonics are its own.

#include "ui/qt/WindowLanguage.h"

#include "../support/MessageBoxGuard.h"
#include "../support/QtApp.h"
#include "../support/TempFolder.h"
#include "platform/Translation.h"
#include "platform/UiLanguage.h"
#include "run/RunTexts.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/ConditionDlg.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/LogDlg.h"
#include "ui/qt/MainDlg.h"
#include "ui/qt/NameDlg.h"
#include "ui/qt/OptionDlg.h"
#include "ui/qt/RestoreDlg.h"
#include "ui/rules/ControlIds.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

struct Language {
    const char* name; // "" for the source texts
};
// The source texts need no catalogue; "en" is looked up by this name in the locale folder.
constexpr Language kLanguages[] = {{""}, {"en"}};

// Switches both the program's texts and the windows' language. "en" loads
// locale/en/LC_MESSAGES/quillfen.mo, while "" passes an empty path and goes back to the source
// texts. The tests call it before they build a window, so that the window is made in that
// language.
void UseLanguage(const std::string& strLanguage) {
    SetUiLanguage(strLanguage, strLanguage.empty() ? std::string()
                                                   : FindDataFile("locale/" + strLanguage +
                                                                  "/LC_MESSAGES/quillfen.mo"));
    InstallWindowLanguage(strLanguage);
}

// One window of the program with the template it was built from.
struct Window {
    // Used only in failure messages. The template is borrowed and the dialog is owned, so a Window
    // can be moved but not copied.
    std::string name;
    const DialogTemplate* tmpl;
    std::unique_ptr<QDialog> dialog;
};

// The language is a setting of the whole process, so TearDown puts the source texts back for
// whichever test runs next.
class WindowLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override {
        CloseAllHelp();
        UseLanguage("");
    }

    // Every window built from a template, shown in the language in use.
    std::vector<Window> Windows() {
        // Builds a fresh set on each call. The vector owns the dialogs, and in the tests' loops it
        // lives until the loop ends, so one language's windows are gone before the next language
        // is set. The main window gets an ini path in the temporary folder, which keeps the test
        // away from real settings.
        std::vector<Window> windows;
        windows.push_back({"version box", &kTemplate100, std::make_unique<CAboutDlg>()});
        windows.push_back({"condition", &kTemplate129, std::make_unique<CConditionDlg>()});
        windows.push_back({"log", &kTemplate132, std::make_unique<CLogDlg>()});
        windows.push_back({"name", &kTemplate131, std::make_unique<CNameDlg>()});
        windows.push_back({"option", &kTemplate134, std::make_unique<COptionDlg>()});
        windows.push_back({"restore", &kTemplate135, std::make_unique<CRestoreDlg>()});
        windows.push_back({"main", &kTemplate102, std::make_unique<CMainDlg>(temp.Path("a.ini"))});
        for (Window& window : windows) {
            // Waits until the window is on screen, because sizes read before the first show may
            // not be final.
            window.dialog->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.dialog.get())) << window.name;
        }
        return windows;
    }

    // isVisibleTo asks whether the widget would show if the window did. A control squeezed to zero
    // size counts as not shown.
    static bool Shown(const QWidget* widget, const QWidget* window) {
        return widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
    }

    // The widget each control of the template became, in template order (nullptr where the
    // window has none).
    static std::vector<std::pair<const DialogControl*, QWidget*>> Controls(const Window& window) {
        // Controls with id -1 share one object name, so they are matched by position: the third -1
        // in the template gets the third direct child named "-1". This relies on the window
        // creating them in template order. value() gives nullptr past the end of the list, where
        // an index would be out of range.
        std::vector<std::pair<const DialogControl*, QWidget*>> controls;
        const QList<QWidget*> unnamed =
            window.dialog->findChildren<QWidget*>(QStringLiteral("-1"), Qt::FindDirectChildrenOnly);
        qsizetype nUnnamed = 0;
        for (const DialogControl& control : window.tmpl->controls) {
            QWidget* widget =
                control.nId == -1
                    ? unnamed.value(nUnnamed++)
                    : window.dialog->findChild<QWidget*>(QString::number(control.nId));
            // A control without a widget keeps its place as a nullptr entry, so callers must test
            // the pointer.
            controls.emplace_back(&control, widget);
        }
        return controls;
    }

    TempFolder temp;
    MessageBoxGuard boxes;
};

// A text's width as Qt draws it, the mnemonic's "&" left out.
int TextWidth(const QWidget* widget, const QString& text) {
    return widget->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// Why a control's text does not fit in it, or "" when it is whole.
QString CutText(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // The button's own size hint also asks for padding, so a button narrower than its hint may
        // still show its whole caption. Only the text and the frame on both sides are counted: a
        // 60 px text with a 2 px frame needs 64 px.
        const int nFrame =
            button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (TextWidth(button, button->text()) + 2 * nFrame > button->width()) {
            return QStringLiteral("button");
        }
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        // Here the size hint is the right measure, since it includes the indicator and the gap
        // before the text.
        if (widget->sizeHint().width() > widget->width()) {
            return QStringLiteral("box");
        }
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        if (box->minimumSizeHint().width() > box->width()) {
            return QStringLiteral("frame's title");
        }
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A label showing a picture has no text to cut.
        if (!label->pixmap().isNull()) {
            return {};
        }
        // A wrapped label runs out of height rather than width, so it is asked how tall its text
        // becomes at the present width.
        if (label->wordWrap() && label->heightForWidth(label->width()) > label->height()) {
            return QStringLiteral("wrapped text");
        }
        // Height counts too, because a label without word wrap can still hold line breaks.
        if (!label->wordWrap() && (label->sizeHint().width() > label->width() ||
                                   label->sizeHint().height() > label->height())) {
            return QStringLiteral("text");
        }
    }
    return {};
}

// QAbstractButton covers push buttons, check boxes and radio buttons at once. Mnemonic markers
// stay in the text, which the mnemonic test needs; other widgets give an empty string.
QString ControlText(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        return box->title();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

// Looks for kana, ideographs, East Asian punctuation and the half-width and full-width forms.
// Without that last range a caption such as "ｷｬﾝｾﾙ" would pass as not Japanese. An empty text
// gives false.
bool HasJapanese(const QString& text) {
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3000}-\\x{30ff}\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}\\x{ff00}-"
                       "\\x{ffef}]"));
    return text.contains(japanese);
}

} // namespace

// Compares template rectangles only with each other and widget rectangles only with each other, so
// the two may use different units.
TEST_F(WindowLanguageTest, NoTextIsCutAndNoControlGrewIntoAnother) {
    for (const Language& language : kLanguages) {
        UseLanguage(language.name);
        for (const Window& window : Windows()) {
            const QString where =
                QString::fromStdString(window.name) + " [" + QString::fromUtf8(language.name) + "]";
            const QRect inside = window.dialog->rect();
            const auto controls = Controls(window);
            for (const auto& [control, widget] : controls) {
                if (!widget || !Shown(widget, window.dialog.get())) {
                    continue;
                }
                const QString text = ControlText(widget);
                // CutText returns an empty string for a whole text, so a failure prints the kind
                // of control that is too small.
                EXPECT_EQ(CutText(widget), QString())
                    << where.toStdString() << ": \"" << text.toStdString() << "\" is cut at "
                    << widget->width() << " px";
                EXPECT_TRUE(inside.contains(widget->geometry()))
                    << where.toStdString() << ": \"" << text.toStdString() << "\" is past the edge";
            }
            // Controls apart in the template stay apart, however they grew.
            for (std::size_t i = 0; i < controls.size(); ++i) {
                // Starting at i + 1 takes each pair once and never a control with itself.
                for (std::size_t j = i + 1; j < controls.size(); ++j) {
                    const auto& [a, wa] = controls[i];
                    const auto& [b, wb] = controls[j];
                    // Pairs that already overlap in the template are left out, as when a frame
                    // surrounds its controls. Rectangles that merely touch don't intersect: one at
                    // x 0 with width 10 and one at x 10 are apart and must stay so.
                    if (!wa || !wb || !Shown(wa, window.dialog.get()) ||
                        !Shown(wb, window.dialog.get()) ||
                        QRect(a->x, a->y, a->cx, a->cy)
                            .intersects(QRect(b->x, b->y, b->cx, b->cy))) {
                        continue;
                    }
                    EXPECT_FALSE(wa->geometry().intersects(wb->geometry()))
                        << where.toStdString() << ": \"" << ControlText(wa).toStdString()
                        << "\" overlaps \"" << ControlText(wb).toStdString() << "\"";
                }
            }
            // Column headings of the condition list.
            for (auto* list : window.dialog->findChildren<QTreeWidget*>()) {
                // Headings are drawn by the header and are not widgets of their own, so the
                // control loop above doesn't reach them.
                QHeaderView* header = list->header();
                if (list->isHeaderHidden() || !Shown(list, window.dialog.get())) {
                    continue;
                }
                // The style leaves this margin on both sides of a heading, hence the doubling.
                const int nMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
                for (int i = 0; i < list->columnCount(); ++i) {
                    const QString text = list->headerItem()->text(i);
                    EXPECT_LE(header->fontMetrics().horizontalAdvance(text) + nMargin,
                              header->sectionSize(i))
                        << where.toStdString() << ": the heading \"" << text.toStdString()
                        << "\" is cut";
                }
            }
        }
    }
}

TEST_F(WindowLanguageTest, EachWindowsMnemonicsAreItsOwn) {
    for (const Language& language : kLanguages) {
        UseLanguage(language.name);
        for (const Window& window : Windows()) {
            // Made anew for each window: two windows may use the same letter, two shown controls
            // of one window may not.
            std::map<int, QString> seen;
            const auto note = [&](const QString& text) {
                // "&Run" gives Alt+R; a text without a marker gives an empty sequence and takes no
                // part.
                const QKeySequence key = QKeySequence::mnemonic(text);
                if (key.isEmpty()) {
                    return;
                }
                // emplace leaves an earlier entry in place and returns it, so on a clash the
                // message can name both texts. toCombined packs key and modifiers into one int,
                // which serves as the map's key.
                const auto [it, bNew] = seen.emplace(key[0].toCombined(), text);
                EXPECT_TRUE(bNew) << window.name << " [" << language.name << "]: \""
                                  << text.toStdString() << "\" and \"" << it->second.toStdString()
                                  << "\" share " << key.toString().toStdString();
            };
            for (const auto& [control, widget] : Controls(window)) {
                // A hidden control may share a letter with a shown one.
                if (widget && Shown(widget, window.dialog.get())) {
                    note(ControlText(widget));
                }
            }
        }
    }
}

// The run button reads "P&review" while Shift is held: the same key, so that Shift with the
// mnemonic plans.
TEST_F(WindowLanguageTest, TheRunButtonKeepsItsMnemonicWithShift) {
    for (const Language& language : kLanguages) {
        UseLanguage(language.name);
        CMainDlg dlg(temp.Path("b.ini"));
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto* run = FindControl<QPushButton>(&dlg, IDC_EXECUTE);
        const QString idle = run->text();
        // Only the press is sent, so the caption is read while Shift is still down; the release
        // afterwards brings back the idle state.
        QTest::keyPress(run, Qt::Key_Shift, Qt::ShiftModifier);
        const QString held = run->text();
        QTest::keyRelease(run, Qt::Key_Shift);
        EXPECT_NE(held, idle) << language.name;
        // Comparing the parsed key sequences lets the words differ as long as the marked letter is
        // the same.
        EXPECT_EQ(QKeySequence::mnemonic(held), QKeySequence::mnemonic(idle)) << language.name;
        // CutText can't be used here because the button is back to its idle caption. The same sum
        // is done by hand for the caption kept in held.
        const int nFrame = run->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, run);
        EXPECT_LE(TextWidth(run, held) + 2 * nFrame, run->width()) << "either caption is whole";
    }
}

// Gathers the texts a user can see or have read out from every window, and fails on any that still
// contains Japanese.
TEST_F(WindowLanguageTest, UnderEnglishEveryWindowAndHelpAreEnglish) {
    UseLanguage("en");
    for (const Window& window : Windows()) {
        QStringList texts{window.dialog->windowTitle()};
        for (QWidget* widget : window.dialog->findChildren<QWidget*>()) {
            // Tool tips and accessible texts don't show in the window itself, so a missed
            // translation there would be easy to overlook.
            texts << ControlText(widget) << widget->accessibleName()
                  << widget->accessibleDescription() << widget->toolTip();
            // Headings, list entries, combo items and actions are not child widgets with a text of
            // their own, so ControlText can't deliver them and each is read from its owner.
            if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
                for (int i = 0; i < list->columnCount(); ++i) {
                    texts << list->headerItem()->text(i);
                }
            }
            if (auto* list = qobject_cast<QListWidget*>(widget)) {
                for (int i = 0; i < list->count(); ++i) {
                    texts << list->item(i)->text();
                }
            }
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                for (int i = 0; i < combo->count(); ++i) {
                    texts << combo->itemText(i);
                }
            }
            for (QAction* action : widget->actions()) {
                texts << action->text();
            }
        }
        for (const QString& text : texts) {
            EXPECT_FALSE(HasJapanese(text)) << window.name << ": " << text.toStdString();
        }
    }
    for (int nContext : {HELP_MAIN, HELP_RESTORE, HELP_CONDITION, HELP_OPTION}) {
        ShowHelp(nullptr, nContext);
        QTextBrowser* browser = GetHelpBrowser();
        // An ASSERT, because the lines below use the pointer.
        ASSERT_NE(browser, nullptr);
        // The path shows which language's page was loaded. The title must be free of Japanese,
        // while for the body it is enough not to be empty.
        EXPECT_TRUE(browser->source().toString().contains(QStringLiteral("/help/en/")));
        EXPECT_FALSE(HasJapanese(browser->documentTitle())) << nContext;
        EXPECT_FALSE(browser->toPlainText().isEmpty()) << nContext;
    }
    // Going back to the source texts must also change the help: its pages lie directly under
    // /help/, with no language folder.
    UseLanguage("");
    ShowHelp(nullptr, HELP_MAIN);
    EXPECT_EQ(GetHelpBrowser()->source().toString(), QStringLiteral("qrc:/help/8.html"));
}

// The status line shows every status of a run whole, in either language.
TEST_F(WindowLanguageTest, TheStatusLineHoldsEveryStatusOfARun) {
    for (const Language& language : kLanguages) {
        UseLanguage(language.name);
        CMainDlg dlg(temp.Path("c.ini"));
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto* status = FindControl<QLabel>(&dlg, IDC_STATUS);
        // 9999 stands for a long count and 0 for the case with nothing to count; both values of
        // each flag are tried where the wording depends on it.
        for (const std::string& text :
             {VerifyStatusText(false), VerifyStatusText(true), ProcessStatusText(false),
              ProcessStatusText(true), DoneStatusText(9999, false), DoneStatusText(0, false),
              DoneStatusText(0, true), VerifyDoneStatusText(0), std::string(Tr(kStatusComparing)),
              std::string(Tr(kStatusAborted))}) {
            status->setText(QString::fromStdString(text));
            EXPECT_EQ(CutText(status), QString()) << language.name << ": " << text;
        }
    }
}
