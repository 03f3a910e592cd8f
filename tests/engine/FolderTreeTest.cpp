/*
 * Checks how CFolderTree stores names, finds them and rebuilds paths, first on trees filled by
 * hand with AddEntry and then on scanned ones. Entries sit in listEntry in the order they were
 * added, and FindName answers with a pointer into that list, so many checks compare addresses and
 * not just text. A subtree knows its folder's name, and GetPath puts the full path together from
 * the levels above. The last test scans a destination with its source as lender and checks that
 * shared names are one copy in memory that outlives the source.
 */
#include "EngineTestUtil.h"

#include "engine/FolderTree.h"
#include "engine/WorkPool.h"

#include <memory>
#include <sstream>

using namespace testutil;

namespace {

// The deepest folder below tree, following the first subfolder of each level.
const CFolderTree& Deepest(const CFolderTree& tree) {
    // Walking down in a loop keeps stack use flat however deep the tree is. The reference returned
    // points into tree and is valid only while that tree lives unchanged.
    const CFolderTree* at = &tree;
    for (;;) {
        const FileEntry* folder = nullptr;
        for (const FileEntry& entry : at->listEntry) {
            if (entry.IsFolder()) {
                folder = &entry;
                break;
            }
        }
        if (!folder) {
            return *at;
        }
        at = folder->pSubTree.get();
    }
}

} // namespace

TEST(FolderTreeTest, NamesKeepEveryByteAndTheirLength) {
    // A name that was never set must still give a usable, terminated empty string.
    EntryName unnamed;
    EXPECT_EQ(unnamed.size(), 0u);
    EXPECT_TRUE(unnamed.empty());
    EXPECT_STREQ(unnamed.c_str(), "");

    CFolderTree tree;
    const std::string longest(255, 'n');
    const std::string beyondLength(70000, 'x'); // past what the stored length holds
    // The names include bytes that are not valid UTF-8 and control characters: names are plain
    // bytes and are neither checked nor converted.
    const std::vector<std::string> names = {"a",     "\xff\xfe",  "with space", "tab\tnew\nline",
                                            longest, beyondLength};
    for (const std::string& name : names) {
        tree.AddEntry(name);
    }
    ASSERT_EQ(tree.listEntry.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const EntryName& name = tree.listEntry[i].strName;
        // For the 70,000-byte name this fails if the length is cut to what the stored field can
        // hold.
        EXPECT_EQ(name.size(), names[i].size());
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(std::string(name), names[i]);
        EXPECT_EQ(name.c_str()[name.size()], '\0');
        EXPECT_EQ(tree.FindName(names[i]), &tree.listEntry[i]);
    }
    std::ostringstream out;
    out << tree.listEntry[2].strName;
    EXPECT_EQ(out.str(), "with space");
    // 'a' is 0x61 and the other name starts with 0xff. Compared as signed chars, 0xff would be -1
    // and the order would turn round.
    EXPECT_TRUE(tree.listEntry[0].strName < tree.listEntry[1].strName); // bytes, unsigned
    EXPECT_TRUE(tree.listEntry[0].strName != "A");
}

TEST(FolderTreeTest, TheIndexFindsTheFirstOfANameAndNothingElse) {
    CFolderTree tree;
    // "b" stands at 0 and 2, "a" at 1 and 4; a lookup has to give 0 and 1, whatever order the
    // index keeps equal names in.
    for (const char* name : {"b", "a", "b", "ab", "a", "\x80", "c"}) {
        tree.AddEntry(name);
    }
    struct Case {
        const char* name;
        int position; // -1: none
    } cases[] = {{"a", 1}, {"b", 0},   {"ab", 3}, {"\x80", 5}, {"c", 6},
                 {"", -1}, {"aa", -1}, {"d", -1}, {"B", -1},   {"\x7f", -1}};
    for (const Case& k : cases) {
        const FileEntry* found = tree.FindName(k.name);
        if (k.position < 0) {
            EXPECT_EQ(found, nullptr) << k.name;
        } else {
            // Comparing addresses tells the first "a" from the second, which comparing names could
            // not.
            EXPECT_EQ(found, &tree.listEntry[static_cast<std::size_t>(k.position)]) << k.name;
        }
    }
    // An entry added after a lookup is found too.
    tree.AddEntry("aa");
    // "aa" was looked up above and not found, so the index already existed; adding an entry must
    // bring it up to date or drop it.
    EXPECT_EQ(tree.FindName("aa"), &tree.listEntry.back());
    CFolderTree empty;
    EXPECT_EQ(empty.FindName("a"), nullptr);
}

TEST(FolderTreeTest, ScannedNamesAndPathsOfOddAndLongNames) {
    TempDir dir;
    const std::string longest(255, 'L');
    const std::vector<std::string> names = {"\xff\x01odd", "sp ace", longest, "-dash"};
    for (const std::string& name : names) {
        // Each folder holds a file of its own name, so a single list of odd names tests both
        // folders and files.
        WriteFile(dir / (name + "/" + name), "x");
    }
    fs::create_directories(dir / "empty");
    Context c;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path + "/", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_EQ(tree.listEntry.size(), names.size() + 1);
    // A finished scan keeps no spare room in its lists, and an empty folder's list holds no
    // storage at all (capacity 0 below).
    EXPECT_EQ(tree.listEntry.capacity(), tree.listEntry.size());
    for (const std::string& name : names) {
        const FileEntry* folder = tree.FindName(name);
        ASSERT_NE(folder, nullptr) << name;
        ASSERT_TRUE(folder->IsFolder());
        // A root given with a trailing slash gets none doubled, as JoinPath does.
        EXPECT_EQ(folder->pSubTree->GetPath(), dir.path + "/" + name);
        const FileEntry* file = folder->pSubTree->FindName(name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->strName.size(), name.size());
        EXPECT_EQ(file->Work(), FileWorkUnits(1));
    }
    const CFolderTree& empty = *tree.FindName("empty")->pSubTree;
    EXPECT_TRUE(empty.listEntry.empty());
    EXPECT_EQ(empty.listEntry.capacity(), 0u);
    EXPECT_EQ(empty.FindName("empty"), nullptr);
    // The root's path comes back exactly as it was given, slash included; only the joining with
    // names below takes care of the slash.
    EXPECT_EQ(tree.GetPath(), dir.path + "/");
}

TEST(FolderTreeTest, DeepPathsAreRebuiltWhole) {
    TempDir dir("/dev/shm");
    // Each level adds "/dd", 3 bytes, and 1500 levels make 4,500, above Linux's PATH_MAX of 4096.
    // The scan therefore cannot reach the bottom by handing whole paths to the system.
    constexpr int kLevels = 1500; // 4,500 bytes of path: more than a path call accepts
    MakeDeepChain(dir / "src", "dd", kLevels, "deep");
    Context c;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
    const CFolderTree& bottom = Deepest(tree);
    std::string expected = dir / "src";
    for (int i = 0; i < kLevels; ++i) {
        expected += "/dd";
    }
    EXPECT_EQ(bottom.GetPath(), expected);
    ASSERT_EQ(bottom.listEntry.size(), 1u);
    EXPECT_EQ(bottom.listEntry[0].strName, "leaf");
    // Folders do not count as files, so 1500 levels with one leaf at the bottom give 1.
    EXPECT_EQ(tree.nFileCount, 1);
    RemoveDeepChain(dir / "src", "dd");
}

TEST(FolderTreeTest, ASecondScanStartsTheTreeAfresh) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    WriteFile(dir / "sub/b", "x");
    Context c;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_NE(tree.FindName("a"), nullptr); // an index built over the first scan's names
    WriteFile(dir / "c", "x");
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    // Had the second scan added to the first, there would be 2 + 3 = 5 entries, and the file count
    // would be 5 as well in place of 3 (a, c and sub/b).
    EXPECT_EQ(tree.listEntry.size(), 3u);
    EXPECT_EQ(tree.nFileCount, 3);
    for (const char* name : {"a", "c", "sub"}) {
        const FileEntry* entry = tree.FindName(name);
        ASSERT_NE(entry, nullptr) << name;
        // An index left over from the first scan could point at the wrong position, so the name of
        // the entry found is checked too.
        EXPECT_EQ(entry->strName, name);
    }
    EXPECT_EQ(tree.FindName("sub")->pSubTree->GetPath(), dir / "sub");
}

// A destination scanned beside its source keeps one copy of the names the two share, on one
// thread and on many (the scan's parts then read the lending folders from several threads),
// and its names stay whole once the source is gone.
TEST(FolderTreeTest, ADestinationBorrowsTheNamesItSharesWithItsSource) {
    TempDir dir;
    const std::string longName(200, 'n');
    for (int i = 0; i < 40; ++i) {
        const std::string folder = "/" + std::to_string(i) + "-" + longName;
        WriteFile(dir / ("src" + folder + "/same"), "x");
        WriteFile(dir / ("dst" + folder + "/same"), "x");
        WriteFile(dir / ("dst" + folder + "/only-here"), "x");
    }
    WriteFile(dir / "src/SameCase", "x");
    WriteFile(dir / "dst/samecase", "x"); // equal only when letter case is ignored: its own
    for (const unsigned nThreads : {1u, 4u}) {
        // The pool is declared before the context that points to it, so it is still there for as
        // long as the context is.
        CWorkPool pool(nThreads);
        Context c;
        c.ctx.pPool = &pool;
        // Held by pointer so that the source can be destroyed below while dest lives on.
        auto source = std::make_unique<CFolderTree>();
        ASSERT_TRUE(source->Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
        CFolderTree dest;
        ASSERT_TRUE(
            dest.Scan(c.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr, source.get()));
        // 40 numbered folders and the file samecase.
        ASSERT_EQ(dest.listEntry.size(), 41u);
        for (const FileEntry& entry : dest.listEntry) {
            const FileEntry* there = source->FindName(entry.strName);
            if (entry.strName == "samecase") {
                EXPECT_EQ(there, nullptr);
                continue;
            }
            ASSERT_NE(there, nullptr) << entry.strName;
            // The same address, not merely equal text, proves that the name is stored once. The
            // subtree's strFolderName has to share that copy too.
            EXPECT_EQ(entry.strName.c_str(), there->strName.c_str()) << nThreads;
            EXPECT_EQ(entry.pSubTree->strFolderName.c_str(), there->strName.c_str());
            const CFolderTree& sub = *entry.pSubTree;
            const CFolderTree& subThere = *there->pSubTree;
            ASSERT_EQ(sub.listEntry.size(), 2u);
            EXPECT_EQ(sub.FindName("same")->strName.c_str(),
                      subThere.FindName("same")->strName.c_str());
            // The source has no such name to lend, so only the text can be compared.
            EXPECT_EQ(sub.FindName("only-here")->strName, "only-here");
        }
        const std::string path = dest.listEntry.front().pSubTree->GetPath();
        // From here on the borrowed names have lost the tree that lent them; their storage must
        // live for as long as dest uses it.
        source.reset();
        for (const FileEntry& entry : dest.listEntry) {
            if (entry.IsFolder()) {
                // The number in front varies in length, so only the last 200 bytes are compared
                // with longName.
                EXPECT_EQ(entry.strName.view().substr(entry.strName.size() - longName.size()),
                          longName);
                EXPECT_EQ(entry.pSubTree->FindName("same")->strName, "same");
            }
        }
        EXPECT_EQ(dest.listEntry.front().pSubTree->GetPath(), path);
    }
}
