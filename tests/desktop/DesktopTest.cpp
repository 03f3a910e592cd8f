// The real program under a real window manager, driven as a user would: keys and the mouse
// through the X server, what a screen reader sees through AT-SPI.

#include "../support/DesktopSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>

namespace {

using desktop::Session;
using namespace std::chrono_literals;

constexpr const char* kMainTitle = "^Quillfen$";
constexpr const char* kConditionTitle = "^Backup条件設定$";
constexpr const char* kHelpTitle = "^Quillfen ヘルプ";

// What the windows are called and which keys open them, in one language.
struct DesktopTexts {
    const char* suffix;        // of the screenshots' names
    bool bEnglish;             // checked for untranslated texts
    const char* conditionName; // of the settings file's condition (a regular expression too)
    const char* conditionTitle;
    const char* browseButton;
    const char* browserTitle;
    const char* optionTitle;
    const char* optionKey;
    const char* nameTitle;
    const char* restoreTitle;
    const char* restoreKey;
    const char* logTitle;
    const char* logKey;
    const char* runButton;
    const char* planButton;
    const char* planTitle;
    const char* helpTitle;
    const char* versionTitle;
};

constexpr DesktopTexts kJapanese = {
    "",
    false,
    "とても長い名前のバックアップ条件",
    kConditionTitle,
    "^バックアップ元フォルダの参照$",
    "^バックアップ元フォルダを指定してください$",
    "^オプション設定$",
    "alt+t",
    "^名称入力$",
    "^復元$",
    "alt+r",
    "^ログ表示$",
    "alt+o",
    "^実行",
    "^内容",
    "^処理内容表示$",
    kHelpTitle,
    "^Quillfenのﾊﾞｰｼﾞｮﾝ情報$",
};

constexpr DesktopTexts kEnglish = {
    "-en",
    true,
    "A very long name for a backup condition",
    "^Backup Condition$",
    "^Browse for the source folder$",
    "^Choose the source folder$",
    "^Options$",
    "alt+i",
    "^Name$",
    "^Restore$",
    "alt+t",
    "^Log$",
    "alt+l",
    "^Run",
    "^Preview",
    "^Planned Work$",
    "^Quillfen Help",
    "^About Quillfen$",
};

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
    std::string Settings(bool bWithCondition = true, const std::string& strTmLast = "0",
                         const std::string& strName = "とても長い名前のバックアップ条件") const {
        std::string ini = "[Window]\nnMainLeft=100\nnMainTop=80\nnMainRight=902\nnMainBottom=705\n"
                          "nNameCol=90\nnFolderCol=300\nnSetLeft=140\nnSetTop=120\nbTopMost=0\n";
        if (bWithCondition) {
            ini += "[Data]\nnData=1\n[Data000]\nstrName=" + strName + "\ntmLast=" + strTmLast +
                   "\nstrFrom=" + source.string() + "\nstrTo=" + dest.string() + "\nbSubFolder=1\n";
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
        // A loaded machine starts a program with its toolkit slowly; a minute is a fault.
        const std::string id = session->WaitWindow(kMainTitle, 60s);
        EXPECT_FALSE(id.empty()) << "the main window did not appear; " << session->ProgramState();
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

    // Runs the selected conditions, opens the log and every level of the condition whose item
    // matches, as a reader would (the item, then "*"); logTree is what the reader then finds.
    void RunAndOpenLog(const std::string& rootRegex, std::string& logTree) {
        session->Key("alt+c");
        ASSERT_TRUE(WaitRunEnd());
        session->Key("alt+o");
        ASSERT_FALSE(session->WaitWindow("ログ", 30s).empty());
        const auto roots = Nodes(session->AccessibleTree(), "table cell", rootRegex);
        ASSERT_FALSE(roots.empty());
        const auto [rx, ry] = Centre(roots.front());
        session->Click(rx, ry);
        session->Key("KP_Multiply");
        std::this_thread::sleep_for(300ms);
        logTree = session->AccessibleTree();
    }

    // Opens a new condition from the main window; the dialog's id, empty when it did not come.
    std::string OpenConditionDialog(const std::string& main,
                                    const std::string& title = kConditionTitle) {
        session->Activate(main);
        session->Key("alt+n");
        return session->WaitWindow(title);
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

    using Node = std::vector<std::string>;

    // Every line of the accessibility tree, split into its seven fields.
    static std::vector<Node> ParseTree(const std::string& tree) {
        std::vector<Node> nodes;
        std::stringstream lines(tree);
        std::string line;
        while (std::getline(lines, line)) {
            Node fields;
            std::stringstream parts(line);
            std::string part;
            while (std::getline(parts, part, '\t')) {
                fields.push_back(part);
            }
            fields.resize(7);
            nodes.push_back(fields);
        }
        return nodes;
    }

    // Lines of the accessibility tree whose role and name match.
    static std::vector<Node> Nodes(const std::string& tree, const std::string& role,
                                   const std::string& nameRegex = ".*") {
        std::vector<Node> nodes;
        const std::regex name(nameRegex);
        for (const Node& node : ParseTree(tree)) {
            if (node[1] == role && std::regex_search(node[2], name)) {
                nodes.push_back(node);
            }
        }
        return nodes;
    }

    // The shown window whose name matches and every node below it, the window first.
    static std::vector<Node> WindowNodes(const std::string& tree, const std::string& titleRegex) {
        std::vector<Node> nodes;
        const std::regex title(titleRegex);
        bool bInside = false;
        for (const Node& node : ParseTree(tree)) {
            if (node[0] == "1") {
                bInside = std::regex_search(node[2], title) && HasState(node, "showing");
            }
            if (bInside) {
                nodes.push_back(node);
            }
        }
        return nodes;
    }

    static bool HasState(const Node& node, const std::string& state) {
        std::stringstream states(node[5]);
        std::string one;
        while (std::getline(states, one, ',')) {
            if (one == state) {
                return true;
            }
        }
        return false;
    }

    struct Box {
        int x = 0, y = 0, w = 0, h = 0;
        int Right() const { return x + w; }
        int Bottom() const { return y + h; }
    };
    static Box BoxOf(const Node& node) {
        Box box;
        std::sscanf(node[4].c_str(), "%d,%d,%d,%d", &box.x, &box.y, &box.w, &box.h);
        return box;
    }

    // Every control that each shown window of this title shows lies whole inside it: nothing
    // cut at its edges.
    static void ExpectWhole(const std::string& tree, const std::string& titleRegex,
                            const std::string& what) {
        const std::regex title(titleRegex);
        std::optional<Node> window;
        int nWindows = 0;
        for (const Node& node : ParseTree(tree)) {
            if (node[0] == "1") {
                const bool bShown = std::regex_search(node[2], title) && HasState(node, "showing");
                window = bShown ? std::optional<Node>(node) : std::nullopt;
                nWindows += bShown ? 1 : 0;
                continue;
            }
            const Box box = BoxOf(node);
            if (!window || node[0] != "2" || !HasState(node, "showing") || box.w <= 0 ||
                box.h <= 0) {
                continue;
            }
            const Box outer = BoxOf(*window);
            EXPECT_TRUE(box.x >= outer.x && box.y >= outer.y && box.Right() <= outer.Right() &&
                        box.Bottom() <= outer.Bottom())
                << what << ": " << node[1] << " \"" << node[2] << "\" at " << node[4]
                << " is cut by the window \"" << (*window)[2] << "\" at " << (*window)[4];
        }
        EXPECT_GT(nWindows, 0) << what << ": no window " << titleRegex << "\n" << tree;
    }

    // A fixed dialog tells the window manager so: a dialog, no minimise or maximise in its
    // Motif hints, one size; and the window manager offers neither resizing nor maximising.
    void ExpectFixedDialogHints(const std::string& id, const std::string& what) {
        const std::string type = session->Property(id, "_NET_WM_WINDOW_TYPE");
        EXPECT_NE(type.find("= _NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << what << type;
        const std::string motif = session->Property(id, "_MOTIF_WM_HINTS");
        unsigned nFlags = 0, nFunctions = 0, nDecorations = 0;
        ASSERT_EQ(std::sscanf(motif.c_str() + motif.find('=') + 1, " %x, %x, %x", &nFlags,
                              &nFunctions, &nDecorations),
                  3)
            << what << motif;
        constexpr unsigned kFuncMinimize = 0x8, kFuncMaximize = 0x10;
        constexpr unsigned kDecorMinimize = 0x20, kDecorMaximize = 0x40;
        EXPECT_TRUE((nFlags & 1) && !(nFunctions & (kFuncMinimize | kFuncMaximize)))
            << what << motif;
        EXPECT_TRUE((nFlags & 2) && !(nDecorations & (kDecorMinimize | kDecorMaximize)))
            << what << motif;
        const std::string allowed = session->Property(id, "_NET_WM_ALLOWED_ACTIONS");
        for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                   "_NET_WM_ACTION_RESIZE"}) {
            EXPECT_EQ(allowed.find(action), std::string::npos) << what << allowed;
        }
    }

    // Every control of the shown windows has a name, and none takes the focus unseen.
    static void ExpectNamed(const std::string& tree, const std::string& what) {
        static const std::set<std::string> controls{
            "push button", "check box", "radio button",  "text",    "combo box",
            "list",        "tree",      "table",         "unknown", "progress bar",
            "spin button", "slider",    "toggle button", "page tab"};
        bool bShownWindow = false;
        for (const Node& node : ParseTree(tree)) {
            const int nDepth = std::atoi(node[0].c_str());
            if (nDepth == 1) {
                bShownWindow = HasState(node, "showing");
                continue;
            }
            if (nDepth < 2 || !bShownWindow) {
                continue;
            }
            if (controls.count(node[1]) && HasState(node, "showing")) {
                EXPECT_FALSE(node[2].empty())
                    << what << ": an unnamed " << node[1] << " at " << node[4] << "\n"
                    << tree;
            }
            // Deeper down, inside a drop-down field, its closed list is the toolkit's own.
            if (nDepth == 2 && HasState(node, "focusable")) {
                EXPECT_TRUE(HasState(node, "showing"))
                    << what << ": " << node[1] << " \"" << node[2] << "\" takes the focus unseen";
            }
        }
    }

    // The centre of an accessible node's screen extents.
    static std::pair<int, int> Centre(const Node& node) {
        const Box box = BoxOf(node);
        return {box.x + box.w / 2, box.y + box.h / 2};
    }

    std::unique_ptr<Session> session;
    std::filesystem::path source;
    std::filesystem::path dest;

    // Every window opened, pictured and checked in one language.
    void EveryDialog(const DesktopTexts& t);

    // No text of the shown windows of this title is left in the source language.
    static void ExpectNoJapanese(const std::string& tree, const std::string& titleRegex,
                                 const std::string& what) {
        // Kana, CJK ideographs and the half-width forms, by their UTF-8 lead bytes.
        const auto japanese = [](const std::string& text) {
            for (std::size_t i = 0; i + 1 < text.size(); ++i) {
                const auto lead = static_cast<unsigned char>(text[i]);
                const auto next = static_cast<unsigned char>(text[i + 1]);
                if ((lead == 0xe3 && next >= 0x80) || (lead >= 0xe4 && lead <= 0xe9) ||
                    (lead == 0xef && next >= 0xbc && next <= 0xbe)) {
                    return true;
                }
            }
            return false;
        };
        for (const Node& node : WindowNodes(tree, titleRegex)) {
            for (int i : {2, 3, 6}) {
                EXPECT_FALSE(japanese(node[static_cast<std::size_t>(i)]))
                    << what << ": " << node[1] << " \"" << node[2] << "\" shows \""
                    << node[static_cast<std::size_t>(i)] << "\"";
            }
        }
    }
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

// The minimum is of the outer size: a smaller stored rectangle grows to 625 x 411 outside,
// and to the whole template inside when that needs more.
TEST_F(DesktopTest, MinimumIsTheOuterSizeAndTheWholeTemplate) {
    std::string ini = Settings(false);
    ini = std::regex_replace(ini, std::regex("nMainRight=902\nnMainBottom=705"),
                             "nMainRight=300\nnMainBottom=200");
    const std::string id = StartWindow(ini);
    const Session::Rect frame = session->FrameGeometry(id);
    EXPECT_EQ(frame.w, 625);
    EXPECT_GE(frame.h, 411);
    const std::string tree = session->AccessibleTree();
    ExpectWhole(tree, "^Quillfen$", "main window at its minimum");
    // No larger than that: below the bottom row the template's margin, about 20 pixels.
    const auto exits = Nodes(tree, "push button", "^終了");
    ASSERT_FALSE(exits.empty()) << tree;
    const Session::Rect inner = session->Geometry(id);
    EXPECT_LE(inner.y + inner.h - BoxOf(exits.front()).Bottom(), 24);
    session->Screenshot("main-window-minimum");
    EndProgram();
}

// At first start (no settings file) the window was 625 x 411 outside, and its bottom row was
// cut by 3 pixels.
TEST_F(DesktopTest, FirstStartShowsTheWholeTemplate) {
    const std::string id = StartWindow("");
    const Session::Rect frame = session->FrameGeometry(id);
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    session->Screenshot("main-window-first-start");
    ExpectWhole(session->AccessibleTree(), "^Quillfen$", "main window at first start");

    // Help names the settings file in use: here the one of the configuration folder.
    session->Activate(id);
    session->Key("alt+h");
    ASSERT_FALSE(session->WaitWindow(kHelpTitle, 30s).empty());
    const std::string tree = session->AccessibleTree();
    const auto file = Nodes(tree, "text", "^設定ファイル$");
    ASSERT_EQ(file.size(), 1u) << tree;
    EXPECT_EQ(file.front()[3],
              (session->Folder() / "home" / ".config" / "quillfen" / "Quillfen.ini").string());
    EXPECT_FALSE(Nodes(tree, "label", "^設定ファイル:$").empty()) << tree;
    for (const Node& note : Nodes(tree, "label", "^プログラムと同じフォルダに")) {
        EXPECT_FALSE(HasState(note, "showing")) << "no file beside the program here";
    }
    session->Screenshot("help-first-start");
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
        // One field each; a drop-down field's edit part bears its name as well.
        std::size_t nFields = 0;
        for (const Node& node : ParseTree(dialogTree)) {
            nFields += node[0] == "2" && (node[1] == "text" || node[1] == "combo box") &&
                       std::regex_search(node[2], std::regex(label));
        }
        EXPECT_EQ(nFields, 1u) << label << "\n" << dialogTree;
    }
    session->Key("Escape");
    ASSERT_FALSE(session->WaitWindow(kMainTitle).empty());

    // A run, then its log: every item of the tree is readable.
    session->Activate(session->WaitWindow(kMainTitle));
    const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
    ASSERT_FALSE(cells.empty());
    const auto [x, y] = Centre(cells.front());
    session->Click(x, y);
    std::string logTree;
    ASSERT_NO_FATAL_FAILURE(RunAndOpenLog("成功", logTree));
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
            auto ids = session->FindWindows(kMainTitle);
            std::erase(ids, main);
            question = ids.empty() ? "" : ids.back();
            return !question.empty();
        },
        30s);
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
void DesktopTest::EveryDialog(const DesktopTexts& t) {
    const std::string main = StartWindow(Settings(true, "1700000000", t.conditionName));
    session->Screenshot(std::string("main-window") + t.suffix);
    const auto select = [&] {
        session->Activate(session->WaitWindow(kMainTitle));
        const auto cells =
            Nodes(session->AccessibleTree(), "table cell", std::string("^") + t.conditionName);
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
        // The newest window of that title; the question shares the main window's, and the
        // order of a search is not the order windows came in.
        std::string id;
        Session::WaitUntil(
            [&] {
                auto ids = session->FindWindows(titleRegex);
                std::erase(ids, main);
                id = ids.empty() ? "" : ids.back();
                return !id.empty();
            },
            30s);
        ASSERT_FALSE(id.empty()) << name;
        std::this_thread::sleep_for(400ms);
        session->Screenshot(name + t.suffix);
        if (bFixed) {
            EXPECT_EQ(isFixed(id), *bFixed) << name;
            if (*bFixed) {
                ExpectFixedDialogHints(id, name);
            }
        }
        const std::string shown = session->AccessibleTree();
        ExpectWhole(shown, titleRegex, name);
        ExpectNamed(shown, name);
        if (t.bEnglish) {
            ExpectNoJapanese(shown, titleRegex, name);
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
    shoot("condition-dialog", t.conditionTitle, {"alt+n"}, "Escape", true);
    // The folder browser, from the condition dialog's first "...".
    const std::string condition =
        OpenConditionDialog(session->WaitWindow(kMainTitle), t.conditionTitle);
    ASSERT_FALSE(condition.empty());
    const auto browse = Nodes(session->AccessibleTree(), "push button", t.browseButton);
    ASSERT_FALSE(browse.empty());
    const auto [bx, by] = Centre(browse.front());
    session->Click(bx, by);
    const std::string browser = session->WaitWindow(t.browserTitle, 30s);
    ASSERT_FALSE(browser.empty()) << "the folder browser opens";
    std::this_thread::sleep_for(500ms);
    session->Screenshot(std::string("folder-browser") + t.suffix);
    session->Activate(browser);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(t.browserTitle).empty(); }, 30s));
    // Under load the window manager may take a moment to show the dialog again.
    EXPECT_TRUE(Session::WaitUntil(
        [&] { return session->FindWindows(t.conditionTitle).size() == 1u; }, 30s))
        << "the dialog stays";
    session->Activate(condition);
    session->Key("Escape");
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(t.conditionTitle).empty(); }, 30s));
    session->Activate(session->WaitWindow(kMainTitle));
    shoot("option-dialog", t.optionTitle, {t.optionKey}, "Escape", true);
    session->Activate(main);
    shoot("name-dialog", t.nameTitle, {"alt+a"}, "Escape", true);
    select();
    shoot("restore-dialog", t.restoreTitle, {t.restoreKey}, "Escape", true);
    select();
    shoot("delete-question", kMainTitle, {"alt+d"}, "n", true);
    shoot("log-view-empty", t.logTitle, {t.logKey}, "Escape", true);
    select();
    // Shift held at 実行 runs a plan first; its view offers to go on.
    const auto execute = Nodes(session->AccessibleTree(), "push button", t.runButton);
    ASSERT_FALSE(execute.empty());
    const auto [ex, ey] = Centre(execute.front());
    session->MouseMove(ex, ey);
    session->Run({"xdotool", "keydown", "shift"});
    std::this_thread::sleep_for(200ms);
    session->Screenshot(std::string("main-window-shift-held") + t.suffix);
    EXPECT_FALSE(Nodes(session->AccessibleTree(), "push button", t.planButton).empty())
        << "Shift shows what the button will do";
    session->Run({"xdotool", "click", "1"});
    const std::string plan = session->WaitWindow(t.planTitle, 20s);
    // Shift goes up while the plan view has the keyboard.
    session->Run({"xdotool", "keyup", "shift"});
    ASSERT_FALSE(plan.empty());
    std::this_thread::sleep_for(400ms);
    session->Screenshot(std::string("plan-view") + t.suffix);
    session->Activate(plan);
    session->Key("Escape");
    EXPECT_TRUE(Session::WaitUntil([&] { return session->FindWindows(t.planTitle).empty(); }, 30s));
    std::this_thread::sleep_for(300ms);
    session->Screenshot(std::string("main-window-after-plan") + t.suffix);
    // The run button reads 実行 again although Shift went up while the plan view had the keys.
    const auto run = Nodes(session->AccessibleTree(), "push button", t.runButton);
    EXPECT_FALSE(run.empty()) << "the execute button's caption follows the key as it is now";

    session->Activate(session->WaitWindow(kMainTitle));
    session->Key("alt+h");
    const std::string help = session->WaitWindow(t.helpTitle, 30s);
    ASSERT_FALSE(help.empty());
    std::this_thread::sleep_for(400ms);
    session->Screenshot(std::string("help-window") + t.suffix);
    shoot("version-box-from-help", t.versionTitle, {"alt+a"}, "Return", true);
    EndProgram();
}

TEST_F(DesktopTest, EveryDialogUnderTheWindowManager) {
    EveryDialog(kJapanese);
}

// The same windows in English, under an English locale built for the session.
TEST_F(DesktopTest, EveryDialogUnderTheWindowManagerInEnglish) {
    std::string why;
    if (!session->UseLocale("en_US", &why)) {
        GTEST_SKIP() << why;
    }
    EveryDialog(kEnglish);
}

// Every fixed dialog showed minimise and maximise in its title bar. Openbox draws its buttons
// whatever a window asks for and keeps minimise for every dialog; a modal dialog it minimises
// all the same comes back at once, rather than leave its owner waiting behind nothing.
TEST_F(DesktopTest, AMinimisedDialogComesBack) {
    const std::string main = StartWindow(Settings(false));
    const std::string dlg = OpenConditionDialog(main);
    ASSERT_FALSE(dlg.empty());
    ExpectFixedDialogHints(dlg, "condition dialog");
    session->Run({"xdotool", "windowminimize", dlg});
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).size() == 1; }, 10s))
        << "the dialog the hidden main window waits for is back";
    EXPECT_EQ(session->Property(dlg, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"),
              std::string::npos);
    session->Activate(dlg);
    session->Key("Escape");
    ASSERT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).empty(); }, 30s));

    // A dialog owned by the main window: never out of sight while its owner is in sight.
    session->Activate(session->WaitWindow(kMainTitle));
    session->Key("alt+t");
    const std::string option = session->WaitWindow("^オプション設定$");
    ASSERT_FALSE(option.empty());
    session->Run({"xdotool", "windowminimize", option});
    std::this_thread::sleep_for(1500ms);
    const bool bMainShown = !session->FindWindows(kMainTitle).empty();
    const bool bOptionShown = !session->FindWindows("^オプション設定$").empty();
    EXPECT_TRUE(bOptionShown || !bMainShown) << "the main window waits for a dialog out of sight";
    if (!bOptionShown) {
        session->Run({"xdotool", "windowactivate", main});
        std::this_thread::sleep_for(500ms);
    }
    session->Activate(session->WaitWindow("^オプション設定$"));
    session->Key("Escape");
    EndProgram();
}

// The condition dialog was 41 pixels taller than its template, with empty room under its
// buttons: the drop rule box, 137 x 67 in the template, had been laid out as 137 x 112.
TEST_F(DesktopTest, TheConditionDialogIsAsHighAsItsTemplate) {
    const std::string main = StartWindow(Settings(false));
    ASSERT_FALSE(OpenConditionDialog(main).empty());
    const std::string tree = session->AccessibleTree();
    ExpectWhole(tree, kConditionTitle, "condition dialog");
    const auto nodes = WindowNodes(tree, kConditionTitle);
    ASSERT_FALSE(nodes.empty()) << tree;
    const Box window = BoxOf(nodes.front());
    int nLowest = 0;
    for (const Node& node : nodes) {
        if (node[0] == "2" && HasState(node, "showing")) {
            nLowest = std::max(nLowest, BoxOf(node).Bottom());
        }
    }
    // The template leaves 5 dialog units, 8 pixels in this font, under OK and the frame.
    EXPECT_LE(window.Bottom() - nLowest, 12) << tree;
    const auto rule = Nodes(tree, "label", "^\\(そのまま\\)");
    ASSERT_EQ(rule.size(), 1u) << tree;
    EXPECT_LE(BoxOf(rule.front()).h, 70) << rule.front()[4];
    EXPECT_EQ(rule.front()[2],
              "(そのまま): \"abc.txt\"\\nShift: \"*.txt\"\\nAlt: \"abc.*\"\\nShift+Alt "
              "\"a*.*\"\\nCtrl: → 追加")
        << "read as five lines";
    session->Screenshot("condition-dialog-whole");
    session->Key("Escape");
    EndProgram();
}

// A cell's tip cut an 840-byte name and a 30-level path at 1024 pixels, on one line; and a tip
// stayed when the pointer moved under it into the next cell of the row.
TEST_F(DesktopTest, LongToolTipsWrapAndFollowThePointer) {
    std::string name;
    for (int i = 0; i < 280; ++i) {
        name += "長";
    }
    std::string path = source.string();
    for (int i = 0; i < 30; ++i) {
        path += "/level" + std::to_string(i);
    }
    std::string ini = Settings(false);
    ini = std::regex_replace(ini, std::regex("nFolderCol=300"), "nFolderCol=200");
    ini += "[Data]\nnData=1\n[Data000]\nstrName=" + name + "\ntmLast=1700000000\nstrFrom=" + path +
           "\nstrTo=" + dest.string() + "\n";
    const std::string main = StartWindow(ini);
    session->Activate(main);
    const auto cells = Nodes(session->AccessibleTree(), "table cell", "^長長");
    ASSERT_EQ(cells.size(), 1u);
    const auto [x, y] = Centre(cells.front());
    session->MouseMove(x - 5, y);
    session->MouseMove(x, y);
    ASSERT_FALSE(session->WaitWindow("^quillfen-tip$", 3s).empty()) << "a tip is shown";
    std::this_thread::sleep_for(300ms);
    session->Screenshot("tool-tip-long-name");
    const auto expectWrapped = [&](const std::string& firstLine, int nLeast,
                                   const std::string& what) {
        const std::string tree = session->AccessibleTree();
        std::optional<Node> tip;
        for (const Node& node : Nodes(tree, "label")) {
            if (node[0] == "1" && HasState(node, "showing")) {
                tip = node;
            }
        }
        ASSERT_TRUE(tip.has_value()) << tree;
        const Box box = BoxOf(*tip);
        std::string joined;
        int nLines = 1;
        for (std::size_t i = 0; i < (*tip)[2].size(); ++i) {
            if ((*tip)[2].compare(i, 2, "\\n") == 0) {
                ++nLines;
                ++i;
            } else {
                joined += (*tip)[2][i];
            }
        }
        EXPECT_EQ(joined.substr(0, firstLine.size()), firstLine) << what << ": every character";
        EXPECT_GE(nLines, nLeast) << what << ": " << (*tip)[2];
        EXPECT_LE(box.w, 1024) << what;
        // Every line shown: the tip is as tall as its lines.
        EXPECT_GE(box.h, nLines * 12) << what << " " << (*tip)[4];
        EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.Right() <= 1280 && box.Bottom() <= 1024)
            << what << " on the screen " << (*tip)[4];
    };
    expectWrapped(name, 5, "name"); // 3360 pixels in four pieces, and the date

    // Into the folder cell of the same row, under the tip.
    const auto folders = Nodes(session->AccessibleTree(), "table cell", "^" + source.string());
    ASSERT_EQ(folders.size(), 1u);
    const Box folder = BoxOf(folders.front());
    session->MouseMove(folder.x + 20, y);
    std::this_thread::sleep_for(500ms);
    session->Screenshot("tool-tip-long-path");
    expectWrapped(path, 3, "path"); // in two pieces, and the destination
    EndProgram();
}

// Help opened from the option dialog lay partly below the screen's bottom edge, did not close
// with Esc, and did not say which settings file the window uses.
TEST_F(DesktopTest, HelpOpensBesideItsDialogOnTheScreenAndClosesWithEscape) {
    std::string ini = Settings(false);
    ini = std::regex_replace(ini, std::regex("nMainTop=80\nnMainRight=902\nnMainBottom=705"),
                             "nMainTop=560\nnMainRight=902\nnMainBottom=1020");
    const std::string main = StartWindow(ini);
    session->Activate(main);
    session->Key("alt+t");
    const std::string option = session->WaitWindow("^オプション設定$");
    ASSERT_FALSE(option.empty());
    session->Activate(option);
    session->Key("alt+h");
    const std::string help = session->WaitWindow(kHelpTitle, 30s);
    ASSERT_FALSE(help.empty());
    // The frame settles where it was placed within a second.
    std::this_thread::sleep_for(1200ms);
    session->Screenshot("help-from-option-dialog");
    const Session::Rect frame = session->FrameGeometry(help);
    EXPECT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.w <= 1280 &&
                frame.y + frame.h <= 1024)
        << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h;
    // Beside the dialog that asked, where both can be read.
    const Session::Rect asker = session->FrameGeometry(option);
    EXPECT_TRUE(frame.x >= asker.x + asker.w || frame.x + frame.w <= asker.x ||
                frame.y >= asker.y + asker.h || frame.y + frame.h <= asker.y)
        << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h << " over " << asker.x
        << "," << asker.y << " " << asker.w << "x" << asker.h;
    const std::string tree = session->AccessibleTree();
    ExpectWhole(tree, kHelpTitle, "help window");
    ExpectNamed(tree, "help window");
    const auto file = Nodes(tree, "text", "^設定ファイル$");
    EXPECT_EQ(file.size(), 1u) << tree;
    if (!file.empty()) {
        EXPECT_EQ(file.front()[3], session->IniPath().string());
    }
    bool bWhy = false;
    for (const Node& note : Nodes(tree, "label", "^プログラムと同じフォルダに")) {
        bWhy = bWhy || HasState(note, "showing");
    }
    EXPECT_TRUE(bWhy) << "why this file: it lies beside the program\n" << tree;

    session->Activate(help);
    session->Key("Escape");
    EXPECT_TRUE(Session::WaitUntil([&] { return session->FindWindows(kHelpTitle).empty(); }, 10s))
        << "Esc closes help";
    EXPECT_EQ(session->FindWindows("^オプション設定$").size(), 1u) << "and only help";
    session->Activate(option);
    session->Key("Escape");
    EndProgram();
}

// What a screen reader met: focusable buttons of no size, two buttons both named "...", ↑ and
// ↓ without a description, a progress bar without a name, the failure reason not read with
// the failed file, and a list cell still focused while Tab walked through the buttons.
TEST_F(DesktopTest, EveryControlIsNamedAndTheKeyboardLeavesTheList) {
    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    std::ofstream(dest / "sub") << "a file where the source has a folder";
    const std::string main = StartWindow(Settings(true));
    ExpectNamed(session->AccessibleTree(), "main window");
    EXPECT_FALSE(Nodes(session->AccessibleTree(), "progress bar", ".+").empty());

    // Tab from the list goes on to the next control, and the list's cell stops being focused.
    session->Activate(main);
    const auto cells = Nodes(session->AccessibleTree(), "table cell", "^とても長い名前");
    ASSERT_FALSE(cells.empty());
    const auto [cx, cy] = Centre(cells.front());
    session->Click(cx, cy);
    std::set<std::string> visited;
    for (int nPress = 0; nPress < 10; ++nPress) {
        session->Key("Tab");
        std::this_thread::sleep_for(150ms);
        std::vector<std::string> focused;
        bool bCellFocused = false;
        for (const Node& node : WindowNodes(session->AccessibleTree(), kMainTitle)) {
            if (node[0] == "2" && HasState(node, "focused")) {
                focused.push_back(node[1] + " " + node[2]);
            }
            bCellFocused = bCellFocused || (node[1] == "table cell" && HasState(node, "focused"));
        }
        ASSERT_EQ(focused.size(), 1u) << "press " << nPress;
        visited.insert(focused.front());
        if (focused.front().rfind("tree ", 0) != 0) {
            EXPECT_FALSE(bCellFocused) << "press " << nPress << ": focus on " << focused.front()
                                       << " and a list cell focused too";
        }
    }
    EXPECT_GE(visited.size(), 6u) << "Tab walks the window's controls";

    // The condition dialog: every button named by what it does, ↑ and ↓ described.
    session->Activate(main);
    ASSERT_FALSE(OpenConditionDialog(main).empty());
    const std::string dialogTree = session->AccessibleTree();
    ExpectNamed(dialogTree, "condition dialog");
    EXPECT_TRUE(Nodes(dialogTree, "push button", "^\\.\\.\\.$").empty()) << dialogTree;
    const auto browseFrom = Nodes(dialogTree, "push button", "^バックアップ元フォルダの参照$");
    const auto browseTo = Nodes(dialogTree, "push button", "^バックアップ先フォルダの参照$");
    EXPECT_EQ(browseFrom.size(), 1u) << dialogTree;
    EXPECT_EQ(browseTo.size(), 1u) << dialogTree;
    for (const char* arrow : {"^元フォルダから名前$", "^元フォルダから先フォルダ$"}) {
        const auto buttons = Nodes(dialogTree, "push button", arrow);
        ASSERT_EQ(buttons.size(), 1u) << arrow << "\n" << dialogTree;
        EXPECT_FALSE(buttons.front()[6].empty()) << arrow << " has a description";
    }
    session->Key("Escape");
    ASSERT_TRUE(
        Session::WaitUntil([&] { return session->FindWindows(kConditionTitle).empty(); }, 30s));

    // A failed run: the failed folder's item carries its reason for the screen reader.
    session->Activate(session->WaitWindow(kMainTitle));
    session->Click(cx, cy);
    std::string logTree;
    ASSERT_NO_FATAL_FAILURE(RunAndOpenLog("とても長い名前.* - エラー", logTree));
    ExpectNamed(logTree, "log view");
    bool bDescribed = false;
    for (const Node& node : Nodes(logTree, "table cell")) {
        bDescribed = bDescribed || node[6].find(dest.string()) != std::string::npos;
    }
    EXPECT_TRUE(bDescribed) << "the reason, with the path that failed, read with its item\n"
                            << logTree;
    session->Screenshot("log-view-failure");
    session->Key("Escape");
    EndProgram();
}

// Files and folders dropped from another program, as a file manager drops them over XDND: onto
// the main window, and onto the condition dialog's fields with Shift, Alt and Ctrl.
TEST_F(DesktopTest, FilesDroppedFromAnotherProgram) {
    std::ofstream(source / "abc.txt") << "x";
    const std::string main = StartWindow(Settings(false));
    const std::string file = (source / "abc.txt").string();
    const std::string folder = (source / "sub").string();
    ASSERT_FALSE(session->StartDragSource({file, folder}, 1000, 100).empty())
        << "the drag source comes up";
    const Session::Rect drag = session->Geometry(session->WaitWindow("^quillfen-drag-source$"));
    const int sx = drag.x + drag.w / 2;
    const int sy = drag.y + drag.h / 2;
    const auto drops = [&] {
        const std::string out = session->DragSourceOutput();
        return std::count(out.begin(), out.end(), '\n');
    };

    // Onto the main window: a new condition from the first file, its folder and its name.
    const Session::Rect window = session->Geometry(main);
    session->DragAndDrop(sx, sy, window.x + 400, window.y + 300);
    const std::string dlg = session->WaitWindow(kConditionTitle);
    ASSERT_FALSE(dlg.empty()) << "the drop opens a new condition\n" << session->DragSourceOutput();
    EXPECT_NE(session->DragSourceOutput().find("dropped 1"), std::string::npos)
        << "taken as a copy: " << session->DragSourceOutput();
    std::this_thread::sleep_for(300ms);
    const auto field = [&](const std::string& label) {
        for (const Node& node : Nodes(session->AccessibleTree(), "text", "^" + label + "$")) {
            if (HasState(node, "showing")) {
                return node;
            }
        }
        return Node(7);
    };
    EXPECT_EQ(field("バックアップ元フォルダ")[3], source.string());
    EXPECT_EQ(field("対象ファイル")[3], "abc.txt");
    session->Screenshot("drop-onto-main-window");

    // Onto the fields, with the keys of the drop rule.
    const struct {
        const char* label;
        const char* keys;
        const char* text;
    } cases[] = {
        {"対象ファイル", "shift", "*.txt"},    {"対象ファイル", "ctrl+alt", "*.txt abc.*"},
        {"除外ファイル", "shift+alt", "a*.*"}, {"除外ファイル", "ctrl+shift", "a*.* *.txt"},
        {"バックアップ先フォルダ", "", ""}, // a file on the destination is ignored
    };
    for (const auto& c : cases) {
        const auto before = drops();
        const auto [fx, fy] = Centre(field(c.label));
        session->DragAndDrop(sx, sy, fx, fy, c.keys,
                             [&] { return field(c.label)[3] == c.text && drops() > before; });
        EXPECT_TRUE(Session::WaitUntil([&] { return drops() > before; }, 10s)) << c.label;
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(field(c.label)[3], c.text) << c.label << " " << c.keys;
    }
    EXPECT_EQ(session->DragSourceOutput().find("dropped 2"), std::string::npos)
        << "never a move, whatever the keys: " << session->DragSourceOutput();

    // A folder: from the second program, dragging its folder alone.
    session->Run({"xdotool", "search", "--name", "^quillfen-drag-source$", "windowkill"});
    ASSERT_FALSE(session->StartDragSource({folder}, 1000, 300).empty());
    const Session::Rect second = session->Geometry(session->WaitWindow("^quillfen-drag-source$"));
    for (const char* label : {"バックアップ先フォルダ", "バックアップ元フォルダ"}) {
        const auto [fx, fy] = Centre(field(label));
        session->DragAndDrop(second.x + second.w / 2, second.y + second.h / 2, fx, fy);
        EXPECT_TRUE(Session::WaitUntil([&] { return field(label)[3] == folder; }, 10s))
            << label << ": " << field(label)[3];
    }
    session->Screenshot("drops-onto-condition-dialog");
    session->Activate(dlg);
    session->Key("Escape");
    EndProgram();
}

} // namespace
