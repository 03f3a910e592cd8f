// The real program under a real window manager, driven as a user would: keys and the mouse
// through the X server, what a screen reader sees through AT-SPI.

#include "../support/DesktopSession.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using desktop::Session;
using namespace std::chrono_literals;

constexpr const char* kMainTitle = "^Quillfen$";
constexpr const char* kConditionTitle = "^Backup条件設定$";
constexpr const char* kHelpTitle = "^Quillfen ヘルプ";

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = Session::MissingTool();
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        session = std::make_unique<Session>();
        ASSERT_TRUE(session->Start());
        source = session->Folder() / "source";
        dest = session->Folder() / "dest";
        std::filesystem::create_directories(source / "sub");
        std::filesystem::create_directories(dest);
        std::ofstream(source / "a.txt") << "alpha";
        std::ofstream(source / "sub" / "b.txt") << "beta";
    }

    // A settings file with the window at 100,80 (802 x 625 outside) and one condition whose
    // name is too long for its narrow column.
    std::string Settings(bool bWithCondition = true, const std::string& strTmLast = "0") const {
        std::string ini = "[Window]\nnMainLeft=100\nnMainTop=80\nnMainRight=902\nnMainBottom=705\n"
                          "nNameCol=90\nnFolderCol=300\nnSetLeft=140\nnSetTop=120\nbTopMost=0\n";
        if (bWithCondition) {
            ini += "[Data]\nnData=1\n[Data000]\nstrName=とても長い名前のバックアップ条件\n"
                   "tmLast=" +
                   strTmLast + "\nstrFrom=" + source.string() + "\nstrTo=" + dest.string() +
                   "\nbSubFolder=1\n";
        }
        return ini;
    }

    // Waits for the status text of a finished run. The end of a condition flushes the whole
    // file system, which on a busy disk takes seconds: the copied files alone do not say the
    // run is over.
    bool WaitRunEnd() const {
        return Session::WaitUntil(
            [&] {
                return !Nodes(session->AccessibleTree(), "label", "バックアップ成功|終了\\(エラー")
                            .empty();
            },
            60s);
    }

    // Starts the program and waits until its main window is up and framed.
    std::string StartWindow(const std::string& ini) {
        session->InstallProgram(ini);
        session->StartProgram();
        const std::string id = session->WaitWindow(kMainTitle);
        EXPECT_FALSE(id.empty()) << "the main window did not appear";
        // The frame comes a moment after the window; the window settles on its size then.
        Session::Rect last;
        Session::WaitUntil(
            [&] {
                const Session::Rect now = session->FrameGeometry(id);
                const bool bStill = now == last && now.w > 0;
                last = now;
                return bStill;
            },
            5s);
        std::this_thread::sleep_for(300ms);
        return id;
    }

    // Opens a new condition from the main window; the dialog's id, empty when it did not come.
    std::string OpenConditionDialog(const std::string& main) {
        session->Activate(main);
        session->Key("alt+n");
        return session->WaitWindow(kConditionTitle);
    }

    // Ends the program as the desktop does at logout.
    void EndProgram(int nSignal = SIGTERM) {
        kill(session->AppPid(), nSignal);
        EXPECT_EQ(session->WaitExit(session->AppPid(), 20s), 0);
    }

    static std::string IniValue(const std::string& ini, const std::string& key) {
        const std::regex line("(^|\n)" + key + "=([^\n]*)");
        std::smatch m;
        return std::regex_search(ini, m, line) ? m[2].str() : std::string();
    }

    // Lines of the accessibility tree whose role and name match.
    static std::vector<std::vector<std::string>>
    Nodes(const std::string& tree, const std::string& role, const std::string& nameRegex = ".*") {
        std::vector<std::vector<std::string>> nodes;
        std::stringstream lines(tree);
        std::string line;
        const std::regex name(nameRegex);
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::stringstream parts(line);
            std::string part;
            while (std::getline(parts, part, '\t')) {
                fields.push_back(part);
            }
            fields.resize(6);
            if (fields[1] == role && std::regex_search(fields[2], name)) {
                nodes.push_back(fields);
            }
        }
        return nodes;
    }

    // The centre of an accessible node's screen extents.
    static std::pair<int, int> Centre(const std::vector<std::string>& node) {
        int x = 0, y = 0, w = 0, h = 0;
        std::sscanf(node[4].c_str(), "%d,%d,%d,%d", &x, &y, &w, &h);
        return {x + w / 2, y + h / 2};
    }

    std::unique_ptr<Session> session;
    std::filesystem::path source;
    std::filesystem::path dest;
};

// The window grew at every start: the stored outer rectangle was applied as the inner size.
TEST_F(DesktopTest, FrameRectangleIsTheSameAfterThreeStarts) {
    std::string ini = Settings(false);
    std::vector<Session::Rect> frames;
    for (int nStart = 0; nStart < 3; ++nStart) {
        const std::string id = StartWindow(ini);
        frames.push_back(session->FrameGeometry(id));
        EndProgram();
        ini = session->ReadIni();
        EXPECT_EQ(IniValue(ini, "nMainLeft"), "100") << nStart;
        EXPECT_EQ(IniValue(ini, "nMainTop"), "80") << nStart;
        EXPECT_EQ(IniValue(ini, "nMainRight"), "902") << nStart;
        EXPECT_EQ(IniValue(ini, "nMainBottom"), "705") << nStart;
    }
    for (const Session::Rect& frame : frames) {
        EXPECT_EQ(frame, (Session::Rect{100, 80, 802, 625}))
            << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h;
    }
}

// The minimum is of the outer size: a smaller stored rectangle grows to 625 x 411 outside.
TEST_F(DesktopTest, MinimumIsTheOuterSize) {
    std::string ini = Settings(false);
    ini = std::regex_replace(ini, std::regex("nMainRight=902\nnMainBottom=705"),
                             "nMainRight=300\nnMainBottom=200");
    const std::string id = StartWindow(ini);
    const Session::Rect frame = session->FrameGeometry(id);
    EXPECT_EQ(frame.w, 625);
    EXPECT_EQ(frame.h, 411);
    EndProgram();
}

// Ticking 常に手前に表示 ended the dialog as if cancelled, with every edit lost.
TEST_F(DesktopTest, AlwaysOnTopKeepsTheDialogOpenWithItsEdits) {
    const std::string main = StartWindow(Settings(false));
    const std::string dlg = OpenConditionDialog(main);
    ASSERT_FALSE(dlg.empty());
    session->Type("/tmp/edited-source");
    const Session::Rect before = session->FrameGeometry(dlg);
    EXPECT_EQ(session->Property(dlg, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);

    session->Key("alt+m");
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(session->FindWindows(kConditionTitle).size(), 1u) << "the dialog stays open";
    EXPECT_NE(session->Property(dlg, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos)
        << "and is on top";
    EXPECT_EQ(session->FrameGeometry(dlg), before) << "neither moved nor resized";
    session->Screenshot("condition-dialog-on-top");

    const std::string tree = session->AccessibleTree();
    const auto fields = Nodes(tree, "text", "バックアップ元フォルダ");
    ASSERT_FALSE(fields.empty()) << tree;
    EXPECT_EQ(fields.front()[3], "/tmp/edited-source") << "the edit is kept";

    // Unticking takes it out of the top band again, still open.
    session->Key("alt+m");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session->FindWindows(kConditionTitle).size(), 1u);
    EXPECT_EQ(session->Property(dlg, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).empty(); }, 30s));
    // The main window is back and takes a click: the help button opens help.
    const std::string back = session->WaitWindow(kMainTitle);
    ASSERT_FALSE(back.empty());
    const auto help = Nodes(session->AccessibleTree(), "push button", "^ﾍﾙﾌﾟ");
    ASSERT_FALSE(help.empty());
    const auto [hx, hy] = Centre(help.front());
    session->Click(hx, hy);
    EXPECT_FALSE(session->WaitWindow(kHelpTitle, 30s).empty()) << "the main window takes clicks";
    EndProgram();
}

// The tip flickered: shown under the pointer, the list got a leave event and hid it at once.
TEST_F(DesktopTest, ToolTipStaysAndLetsClicksThrough) {
    const std::string main = StartWindow(Settings(true));
    session->Activate(main);
    const std::string tree = session->AccessibleTree();
    const auto cells = Nodes(tree, "table cell", "^とても長い名前");
    ASSERT_FALSE(cells.empty()) << tree;
    const auto [x, y] = Centre(cells.front());
    session->MouseMove(x - 5, y);
    session->MouseMove(x, y);
    ASSERT_FALSE(session->WaitWindow("^quillfen-tip$", 3s).empty()) << "a tip is shown";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(session->FindWindows("^quillfen-tip$").size(), 1u) << "still shown a second later";
    session->Screenshot("tool-tip");

    // A click on the tip reaches the list below it: the row is selected.
    session->Run({"xdotool", "click", "1"});
    std::this_thread::sleep_for(300ms);
    const auto after = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.front()[5].find("selected"), std::string::npos) << after.front()[5];
    EndProgram();
}

// Help opened from a dialog belonged to it and vanished with it.
TEST_F(DesktopTest, HelpOpenedFromADialogSurvivesTheDialog) {
    const std::string main = StartWindow(Settings(false));
    const std::string dlg = OpenConditionDialog(main);
    ASSERT_FALSE(dlg.empty());
    session->Key("F1");
    const std::string help = session->WaitWindow(kHelpTitle, 30s);
    ASSERT_FALSE(help.empty()) << "F1 opens the dialog's help";
    session->Screenshot("help-over-condition-dialog");

    // While the dialog is modal the help window still takes input: its version box opens.
    session->Activate(help);
    session->Key("alt+a");
    const std::string about = session->WaitWindow("^Quillfenのﾊﾞｰｼﾞｮﾝ情報$", 30s);
    ASSERT_FALSE(about.empty()) << "the version box is reachable from help";
    session->Screenshot("version-box");
    session->Key("Return");
    EXPECT_TRUE(Session::WaitUntil(
        [&] { return session->FindWindows("^Quillfenのﾊﾞｰｼﾞｮﾝ情報$").empty(); }, 30s));

    session->Activate(dlg);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).empty(); }, 30s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session->FindWindows(kHelpTitle).size(), 1u) << "help outlives the dialog";
    EndProgram();
}

TEST_F(DesktopTest, ScreenReaderReadsCellsFieldsAndTheLog) {
    const std::string main = StartWindow(Settings(true, "1700000000"));
    const std::string tree = session->AccessibleTree();
    // Both lines of the name cell, and of the folder cell.
    const auto names = Nodes(tree, "table cell", "^とても長い名前のバックアップ条件\\\\n.+");
    EXPECT_EQ(names.size(), 1u) << tree;
    const auto folders =
        Nodes(tree, "table cell", "^" + source.string() + "\\\\n" + dest.string() + "$");
    EXPECT_EQ(folders.size(), 1u) << tree;
    EXPECT_FALSE(Nodes(tree, "tree", "^バックアップ条件$").empty()) << tree;
    EXPECT_FALSE(Nodes(tree, "list", "^グループ$").empty()) << tree;

    ASSERT_FALSE(OpenConditionDialog(main).empty());
    const std::string dialogTree = session->AccessibleTree();
    for (const char* label : {"^名前$", "^バックアップ元フォルダ$", "^バックアップ先フォルダ$",
                              "^対象ファイル$", "^除外ファイル$"}) {
        EXPECT_EQ(Nodes(dialogTree, "text", label).size() +
                      Nodes(dialogTree, "combo box", label).size(),
                  1u)
            << label << "\n"
            << dialogTree;
    }
    session->Key("Escape");
    ASSERT_FALSE(session->WaitWindow(kMainTitle).empty());

    // A run, then its log: every item of the tree is readable.
    session->Activate(session->WaitWindow(kMainTitle));
    const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
    ASSERT_FALSE(cells.empty());
    const auto [x, y] = Centre(cells.front());
    session->Click(x, y);
    session->Key("alt+c");
    ASSERT_TRUE(WaitRunEnd());
    session->Key("alt+o");
    ASSERT_FALSE(session->WaitWindow("ログ", 30s).empty());
    // Every level opened, as a reader would: the first item, then "*".
    const auto roots = Nodes(session->AccessibleTree(), "table cell", "成功");
    ASSERT_FALSE(roots.empty());
    const auto [rx, ry] = Centre(roots.front());
    session->Click(rx, ry);
    session->Key("KP_Multiply");
    std::this_thread::sleep_for(300ms);
    const std::string logTree = session->AccessibleTree();
    EXPECT_FALSE(Nodes(logTree, "tree", "ログ").empty()) << logTree;
    EXPECT_FALSE(Nodes(logTree, "table cell", "成功").empty()) << logTree;
    EXPECT_FALSE(Nodes(logTree, "table cell", "a\\.txt").empty()) << logTree;
    EXPECT_FALSE(Nodes(logTree, "table cell", "b\\.txt").empty()) << logTree;
    session->Screenshot("log-view");
    session->Key("Escape");
    EndProgram();
}

// A second start ended silently and left the user wondering.
TEST_F(DesktopTest, SecondStartBringsTheWindowForward) {
    const std::string main = StartWindow(Settings(false));
    session->Run({"xdotool", "windowminimize", "--sync", main});
    EXPECT_TRUE(Session::WaitUntil([&] { return session->FindWindows(kMainTitle).empty(); }, 30s));
    const pid_t second = session->StartProgram();
    EXPECT_EQ(session->WaitExit(second, 20s), 0) << "the second copy ends at once";
    EXPECT_FALSE(session->WaitWindow(kMainTitle, 30s).empty()) << "the first is shown again";
    EXPECT_TRUE(Session::WaitUntil([&] { return session->ActiveWindow() == main; }, 30s));

    // With the condition dialog up (the main window hidden for it), the dialog comes forward.
    const std::string dlg = OpenConditionDialog(main);
    ASSERT_FALSE(dlg.empty());
    session->Run({"xdotool", "windowminimize", "--sync", dlg});
    const pid_t third = session->StartProgram();
    EXPECT_EQ(session->WaitExit(third, 20s), 0);
    EXPECT_TRUE(Session::WaitUntil([&] { return session->ActiveWindow() == dlg; }, 30s))
        << "the dialog the window waits for is brought forward";
    session->Key("Escape");
}

// The question before a mass removal wrapped in the middle of "[はい]".
TEST_F(DesktopTest, SyncQuestionUnderTheWindowManager) {
    for (const char* name : {"x1", "x2", "x3"}) {
        std::ofstream(dest / name) << "old";
    }
    std::filesystem::remove_all(source / "sub");
    std::string ini = Settings(true);
    ini += "bSync=1\n";
    const std::string main = StartWindow(ini);
    session->Activate(main);
    const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
    ASSERT_FALSE(cells.empty());
    const auto [x, y] = Centre(cells.front());
    session->Click(x, y);
    session->Key("alt+c");
    std::string question;
    Session::WaitUntil(
        [&] {
            const auto ids = session->FindWindows(kMainTitle);
            question = ids.size() > 1 ? ids.back() : "";
            return !question.empty();
        },
        20s);
    ASSERT_FALSE(question.empty()) << "the question comes up";
    std::this_thread::sleep_for(500ms);
    session->Screenshot("sync-question");
    const std::string tree = session->AccessibleTree();
    EXPECT_FALSE(Nodes(tree, "label", "\\[[^\\]]*は[^\\]]*い[^\\]]*\\]").empty()) << tree;
    session->Activate(question);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kMainTitle).size() == 1; }, 30s));
    EXPECT_TRUE(std::filesystem::exists(dest / "x1")) << "cancelled: nothing removed";
    EndProgram();
}

// SIGTERM, SIGHUP: the settings were lost, tmLast of finished runs and the window rectangle.
TEST_F(DesktopTest, EndOfSessionSavesAsExitDoes) {
    for (int nSignal : {SIGTERM, SIGHUP}) {
        const std::string main = StartWindow(Settings(true));
        session->Activate(main);
        const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
        ASSERT_FALSE(cells.empty());
        const auto [x, y] = Centre(cells.front());
        session->Click(x, y);
        session->Key("alt+c");
        ASSERT_TRUE(WaitRunEnd());
        session->Run({"xdotool", "windowmove", "--sync", main, "150", "130"});
        std::this_thread::sleep_for(500ms);
        EndProgram(nSignal);
        const std::string ini = session->ReadIni();
        EXPECT_NE(IniValue(ini, "tmLast"), "0") << nSignal << "\n" << ini;
        EXPECT_NE(IniValue(ini, "nMainLeft"), "100") << nSignal << "\n" << ini;
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
    }
}

#ifdef QUILLFEN_RUN_PATH
// A scheduled run while the window was open and idle waited for the window to close (or gave
// up with exit code 4), and the window's save then wrote its old stamp over the run's. Now the
// run goes ahead, the list shows its date, and the window's exit keeps it together with a name
// changed in the window meanwhile.
TEST_F(DesktopTest, AScheduledRunBesideTheIdleWindowIsShownAndKept) {
    const std::string main = StartWindow(Settings(true));
    session->Activate(main);
    const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
    ASSERT_FALSE(cells.empty());
    const auto [x, y] = Centre(cells.front());
    session->Click(x, y);
    session->Key("alt+e");
    const std::string dlg = session->WaitWindow(kConditionTitle);
    ASSERT_FALSE(dlg.empty()) << "the condition dialog opens";
    session->Key("alt+n");
    session->Key("ctrl+a");
    session->Type("renamed");
    session->Key("Return");
    ASSERT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).empty(); }, 30s));
    ASSERT_FALSE(session->WaitWindow(kMainTitle).empty());
    EXPECT_EQ(Nodes(session->AccessibleTree(), "table cell", "^renamed$").size(), 1u)
        << "renamed, and never run";

    // The run knows the condition by the name the file still holds.
    const desktop::Output run =
        session->Run({QUILLFEN_RUN_PATH, "--settings", session->IniPath().string(),
                      "とても長い名前のバックアップ条件"});
    EXPECT_EQ(run.nStatus, 0) << run.text;
    EXPECT_TRUE(std::filesystem::exists(dest / "a.txt"));
    EXPECT_NE(IniValue(session->ReadIni(), "tmLast"), "0");
    EXPECT_TRUE(Session::WaitUntil(
        [&] {
            return Nodes(session->AccessibleTree(), "table cell", "^renamed\\\\n.+").size() == 1;
        },
        30s))
        << "the list shows the run's date";
    session->Screenshot("main-window-after-scheduled-run");

    const std::string stamp = IniValue(session->ReadIni(), "tmLast");
    EndProgram();
    const std::string ini = session->ReadIni();
    EXPECT_EQ(IniValue(ini, "strName"), "renamed") << ini;
    EXPECT_EQ(IniValue(ini, "tmLast"), stamp) << ini;
}
#endif

// Every window of the program under the window manager, kept as pictures in the build folder
// (desktop-screenshots/) for people to look at; each must come up, and the fixed ones must
// tell the window manager they are fixed.
TEST_F(DesktopTest, EveryDialogUnderTheWindowManager) {
    const std::string main = StartWindow(Settings(true, "1700000000"));
    session->Screenshot("main-window");
    const auto select = [&] {
        session->Activate(session->WaitWindow(kMainTitle));
        const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
        ASSERT_FALSE(cells.empty());
        const auto [x, y] = Centre(cells.front());
        session->Click(x, y);
    };
    const auto isFixed = [&](const std::string& id) {
        const std::string hints = session->Property(id, "WM_NORMAL_HINTS");
        const std::regex minimum("minimum size: (\\d+) by (\\d+)");
        const std::regex maximum("maximum size: (\\d+) by (\\d+)");
        std::smatch a, b;
        return std::regex_search(hints, a, minimum) && std::regex_search(hints, b, maximum) &&
               a[1] == b[1] && a[2] == b[2];
    };
    // Opens a window with keys, takes its picture, closes it with closeKeys.
    const auto shoot = [&](const std::string& name, const std::string& titleRegex,
                           const std::vector<std::string>& openKeys, const std::string& closeKeys,
                           std::optional<bool> bFixed) {
        for (const std::string& key : openKeys) {
            session->Key(key);
        }
        // The newest window of that title (the question shares the main window's).
        std::string id;
        Session::WaitUntil(
            [&] {
                const auto ids = session->FindWindows(titleRegex);
                id = ids.size() > (titleRegex == kMainTitle ? 1u : 0u) ? ids.back() : "";
                return !id.empty();
            },
            30s);
        ASSERT_FALSE(id.empty()) << name;
        std::this_thread::sleep_for(400ms);
        session->Screenshot(name);
        if (bFixed) {
            EXPECT_EQ(isFixed(id), *bFixed) << name;
        }
        session->Activate(id);
        session->Key(closeKeys);
        EXPECT_TRUE(Session::WaitUntil(
            [&] {
                const auto ids = session->FindWindows(titleRegex);
                return std::find(ids.begin(), ids.end(), id) == ids.end();
            },
            30s))
            << name;
    };

    session->Activate(main);
    shoot("condition-dialog", kConditionTitle, {"alt+n"}, "Escape", true);
    // The folder browser, from the condition dialog's first "...".
    const std::string condition = OpenConditionDialog(session->WaitWindow(kMainTitle));
    ASSERT_FALSE(condition.empty());
    const auto browse = Nodes(session->AccessibleTree(), "push button", "^\\.\\.\\.$");
    ASSERT_FALSE(browse.empty());
    const auto [bx, by] = Centre(browse.front());
    session->Click(bx, by);
    const std::string browser =
        session->WaitWindow("^バックアップ元フォルダを指定してください$", 30s);
    ASSERT_FALSE(browser.empty()) << "the folder browser opens";
    std::this_thread::sleep_for(500ms);
    session->Screenshot("folder-browser");
    session->Activate(browser);
    session->Key("Escape");
    EXPECT_TRUE(Session::WaitUntil(
        [&] { return session->FindWindows("^バックアップ元フォルダを指定してください$").empty(); },
        30s));
    // Under load the window manager may take a moment to show the dialog again.
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).size() == 1u; }, 30s))
        << "the dialog stays";
    session->Activate(condition);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).empty(); }, 30s));
    session->Activate(session->WaitWindow(kMainTitle));
    shoot("option-dialog", "^オプション設定$", {"alt+t"}, "Escape", true);
    session->Activate(main);
    shoot("name-dialog", "^名称入力$", {"alt+a"}, "Escape", true);
    select();
    shoot("restore-dialog", "^復元$", {"alt+r"}, "Escape", true);
    select();
    shoot("delete-question", kMainTitle, {"alt+d"}, "n", std::nullopt);
    shoot("log-view-empty", "^ログ表示$", {"alt+o"}, "Escape", true);
    select();
    // Shift held at 実行 runs a plan first; its view offers to go on.
    const auto execute = Nodes(session->AccessibleTree(), "push button", "^実行");
    ASSERT_FALSE(execute.empty());
    const auto [ex, ey] = Centre(execute.front());
    session->MouseMove(ex, ey);
    session->Run({"xdotool", "keydown", "shift"});
    std::this_thread::sleep_for(200ms);
    session->Screenshot("main-window-shift-held");
    EXPECT_FALSE(Nodes(session->AccessibleTree(), "push button", "^内容").empty())
        << "Shift shows what the button will do";
    session->Run({"xdotool", "click", "1"});
    const std::string plan = session->WaitWindow("^処理内容表示$", 20s);
    // Shift goes up while the plan view has the keyboard.
    session->Run({"xdotool", "keyup", "shift"});
    ASSERT_FALSE(plan.empty());
    std::this_thread::sleep_for(400ms);
    session->Screenshot("plan-view");
    session->Activate(plan);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows("^処理内容表示$").empty(); }, 30s));
    std::this_thread::sleep_for(300ms);
    session->Screenshot("main-window-after-plan");
    // The run button reads 実行 again although Shift went up while the plan view had the keys.
    const auto run = Nodes(session->AccessibleTree(), "push button", "^実行");
    EXPECT_FALSE(run.empty()) << "the execute button's caption follows the key as it is now";

    session->Activate(session->WaitWindow(kMainTitle));
    session->Key("alt+h");
    const std::string help = session->WaitWindow(kHelpTitle, 30s);
    ASSERT_FALSE(help.empty());
    std::this_thread::sleep_for(400ms);
    session->Screenshot("help-window");
    shoot("version-box-from-help", "^Quillfenのﾊﾞｰｼﾞｮﾝ情報$", {"alt+a"}, "Return", true);
    EndProgram();
}

} // namespace
