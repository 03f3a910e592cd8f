/*
 * Pins down how CTreeWalk and the helpers ForEachFolder and ForEachEntry go through trees built in
 * memory. The walk calls back a pass object: Enter as a folder begins, Visit for an entry, Leave
 * as the folder ends, and the returned WalkStep steers what comes next. The pass asks for the way
 * down itself, by calling Into during Visit. Recorder turns these calls into lines of text, so a
 * test compares a whole walk with a literal list. The last test takes the depth to 100000 levels.
 */
#include "engine/TreeWalk.h"
#include "engine/FolderTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// root: a, sub/ (b, deeper/ (c), d), e, empty/
void BuildSample(CFolderTree& root) {
    root.strPath = "/r";
    root.AddEntry("a");
    // The reference is to the folder behind pSubTree, not to the entry, so it stays good when root
    // gets further entries and its list grows.
    CFolderTree& sub = *root.AddEntry("sub", true).pSubTree;
    sub.AddEntry("b");
    sub.AddEntry("deeper", true).pSubTree->AddEntry("c");
    sub.AddEntry("d");
    root.AddEntry("e");
    root.AddEntry("empty", true);
}

// Writes down every call of the walk as a line; Skip and Stop where a name says so.
struct Recorder {
    using Walk = CTreeWalk<CFolderTree, int, WalkPaths::One>;
    std::vector<std::string> lines;
    std::string skipFolder; // Enter of the folder of this name says Skip
    std::string stopAt;     // the visit of the entry of this name says Stop
    // The Leave of the folder of this name says Stop, after its line has been written.
    std::string stopLeaving;

    // FolderEntry() is null in the folder the walk started from, so that one gets a fixed name,
    // which skipFolder can use too.
    static std::string Name(Walk& walk) {
        return walk.FolderEntry() ? std::string(walk.FolderEntry()->strName) : "(root)";
    }
    WalkStep Enter(Walk& walk) {
        lines.push_back("enter " + Name(walk) + " level " + std::to_string(walk.Top()) + " at " +
                        walk.Path());
        // Skip drops the entries but not the Leave: a skipped sub still gives "leave sub".
        return Name(walk) == skipFolder ? WalkStep::Skip : WalkStep::Next;
    }
    WalkStep Visit(Walk& walk, FileEntry& entry) {
        lines.push_back("visit " + std::string(entry.strName) + " #" +
                        std::to_string(walk.Index()) + " in " + walk.Path());
        // Tested before Into, so a folder named here would be recorded but not entered.
        if (entry.strName == stopAt) {
            return WalkStep::Stop;
        }
        if (entry.IsFolder()) {
            // The level travels with the walk: what is handed to Into is what Top() returns inside
            // the new folder.
            walk.Into(entry, walk.Top() + 1);
        }
        return WalkStep::Next;
    }
    WalkStep Leave(Walk& walk) {
        lines.push_back("leave " + Name(walk) + (walk.Parent() ? "" : " (last)"));
        return Name(walk) == stopLeaving ? WalkStep::Stop : WalkStep::Next;
    }
};

} // namespace

// Index() counts within one folder and goes on where it was after a way down: in sub, deeper is #1
// and d is #2, although c was visited as #0 between them. An empty folder still gets its Enter and
// Leave.
TEST(TreeWalkTest, EntersVisitsAndLeavesInTheEntriesOrderWithThePathOfEachFolder) {
    CFolderTree root;
    BuildSample(root);
    Recorder pass;
    Recorder::Walk walk(root, 0, root.strPath);
    EXPECT_TRUE(walk.Run(pass));
    const std::vector<std::string> expected = {
        "enter (root) level 0 at /r",
        "visit a #0 in /r",
        "visit sub #1 in /r",
        "enter sub level 1 at /r/sub",
        "visit b #0 in /r/sub",
        "visit deeper #1 in /r/sub",
        "enter deeper level 2 at /r/sub/deeper",
        "visit c #0 in /r/sub/deeper",
        "leave deeper",
        "visit d #2 in /r/sub",
        "leave sub",
        "visit e #2 in /r",
        "visit empty #3 in /r",
        "enter empty level 1 at /r/empty",
        "leave empty",
        "leave (root) (last)",
    };
    EXPECT_EQ(pass.lines, expected);
}

TEST(TreeWalkTest, SkipLeavesAFolderUnvisitedAndStopEndsTheWalkWithoutLeaving) {
    struct Case {
        const char* pszName;
        std::string skipFolder, stopAt, stopLeaving;
        bool bResult;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"skip",
         "sub",
         "",
         "",
         true,
         {"enter (root) level 0 at /r", "visit a #0 in /r", "visit sub #1 in /r",
          "enter sub level 1 at /r/sub", "leave sub", "visit e #2 in /r", "visit empty #3 in /r",
          "enter empty level 1 at /r/empty", "leave empty", "leave (root) (last)"}},
        {"stop in a visit",
         "",
         "c",
         "",
         false,
         {"enter (root) level 0 at /r", "visit a #0 in /r", "visit sub #1 in /r",
          "enter sub level 1 at /r/sub", "visit b #0 in /r/sub", "visit deeper #1 in /r/sub",
          "enter deeper level 2 at /r/sub/deeper", "visit c #0 in /r/sub/deeper"}},
        {"stop leaving",
         "",
         "",
         "deeper",
         false,
         {"enter (root) level 0 at /r", "visit a #0 in /r", "visit sub #1 in /r",
          "enter sub level 1 at /r/sub", "visit b #0 in /r/sub", "visit deeper #1 in /r/sub",
          "enter deeper level 2 at /r/sub/deeper", "visit c #0 in /r/sub/deeper", "leave deeper"}},
        {"skip the root",
         "(root)",
         "",
         "",
         true,
         {"enter (root) level 0 at /r", "leave (root) (last)"}},
    };
    for (const Case& c : cases) {
        CFolderTree root;
        BuildSample(root);
        Recorder pass;
        pass.skipFolder = c.skipFolder;
        pass.stopAt = c.stopAt;
        pass.stopLeaving = c.stopLeaving;
        Recorder::Walk walk(root, 0, root.strPath);
        // Run returns false when a step said Stop and true otherwise, a Skip included. After Stop
        // no Leave comes for the folders still open: stopping at c gives eight lines and ends
        // there.
        EXPECT_EQ(walk.Run(pass), c.bResult) << c.pszName;
        EXPECT_EQ(pass.lines, c.lines) << c.pszName;
    }
}

TEST(TreeWalkTest, APairKeepsTheOtherSidesPathByTheNamesItIsGiven) {
    CFolderTree root;
    BuildSample(root);
    // A pass without Enter and Leave is enough for the walk.
    struct Pass {
        using Walk = CTreeWalk<const CFolderTree, NoLevel, WalkPaths::Two>;
        std::vector<std::string> lines;
        WalkStep Visit(Walk& walk, const FileEntry& entry) {
            lines.push_back(walk.Path() + " | " + walk.OtherPath() + " : " +
                            std::string(entry.strName));
            if (entry.IsFolder()) {
                // The own side takes the entry's name, the other side the name given here, so sub
                // leads to /src/sub and /dst/sub_.
                walk.Into(entry, {}, std::string(entry.strName) + "_");
            }
            return WalkStep::Next;
        }
    } pass;
    // The other path starts with a trailing slash, and joining must not double it: /dst/ and sub_
    // give /dst/sub_.
    Pass::Walk walk(root, {}, "/src", "/dst/");
    EXPECT_TRUE(walk.Run(pass));
    const std::vector<std::string> expected = {
        "/src | /dst/ : a",
        "/src | /dst/ : sub",
        "/src/sub | /dst/sub_ : b",
        "/src/sub | /dst/sub_ : deeper",
        "/src/sub/deeper | /dst/sub_/deeper_ : c",
        "/src/sub | /dst/sub_ : d",
        "/src | /dst/ : e",
        "/src | /dst/ : empty",
    };
    EXPECT_EQ(pass.lines, expected);
}

TEST(TreeWalkTest, ATreeOfAHundredThousandLevelsIsWalkedWithoutRecursion) {
    constexpr int kLevels = 100000;
    CFolderTree root;
    CFolderTree* at = &root;
    for (int i = 0; i < kLevels; ++i) {
        at->AddEntry("f");
        // Each level holds one file and one folder, and the next level is made inside that folder;
        // the last folder stays empty.
        at = at->AddEntry("d", true).pSubTree.get();
    }
    int nFolders = 0;
    ForEachFolder(root, [&nFolders](const CFolderTree&) { ++nFolders; });
    // The root counts as well: 100000 folders below it and itself make 100001.
    EXPECT_EQ(nFolders, kLevels + 1);
    int nFiles = 0;
    ForEachEntry(std::as_const(root), [&nFiles](const CFolderTree&, const FileEntry& entry) {
        nFiles += entry.IsFolder() ? 0 : 1;
    });
    EXPECT_EQ(nFiles, kLevels);
}
