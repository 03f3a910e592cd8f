/*
 * Checks where the settings file goes and the path helpers beneath that choice.
 * GetSettingsPathInputs collects the program's folder, the environment and whether a settings file
 * is already beside the program, and ChooseSettingsPath decides from those values alone, so its
 * table needs no files. The helpers for joining, splitting and comparing work on the text of a
 * path, while CreateFolders and AbsolutePath are tested on real folders. Some tests change the
 * environment or the current folder, which the whole process shares, and put it back at the end.
 */
#include "platform/Paths.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

TEST(PathsTest, ExecutablePathIsThisTestProgram) {
    const std::string path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // The name of the test program itself: it has to change here if the build gives the program
    // another name.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
    EXPECT_EQ(GetExecutableDir(), std::filesystem::path(path).parent_path().string());
}

TEST(PathsTest, ChoosesBesideTheExecutableOrTheConfigurationFolder) {
    struct Case {
        const char* what;
        SettingsPathInputs inputs;
        const char* expected;
        bool besideExe;
    };
    // Only a settings file that is already beside the program selects that folder. Otherwise an
    // absolute XDG_CONFIG_HOME is the base, and failing that .config in the home folder. The last
    // case has the file flag set but no program folder, so the flag is not enough by itself.
    const Case cases[] = {
        // Root can write /usr/bin: that must not make it the settings folder.
        {"writable program folder without a settings file",
         {"/usr/bin", false, "/x/config", "/root"},
         "/x/config/quillfen/Quillfen.ini",
         false},
        {"file already there",
         {"/opt/q", true, "/x/config", "/home/u"},
         "/opt/q/Quillfen.ini",
         true},
        {"installed read-only",
         {"/usr/bin", false, "/x/config", "/home/u"},
         "/x/config/quillfen/Quillfen.ini",
         false},
        {"no XDG_CONFIG_HOME",
         {"/usr/bin", false, "", "/home/u"},
         "/home/u/.config/quillfen/Quillfen.ini",
         false},
        {"relative XDG_CONFIG_HOME is ignored",
         {"/usr/bin", false, "conf", "/home/u"},
         "/home/u/.config/quillfen/Quillfen.ini",
         false},
        {"trailing slash",
         {"/usr/bin", false, "/x/config/", "/home/u"},
         "/x/config/quillfen/Quillfen.ini",
         false},
        {"program in the root folder", {"/", true, "", "/home/u"}, "/Quillfen.ini", true},
        {"folder with a backslash and 表",
         {"/opt/表\\q", true, "", "/home/u"},
         "/opt/表\\q/Quillfen.ini",
         true},
        {"unknown program folder",
         {"", true, "", "/home/u"},
         "/home/u/.config/quillfen/Quillfen.ini",
         false},
    };
    for (const auto& c : cases) {
        const SettingsPathChoice choice = ChooseSettingsPath(c.inputs);
        EXPECT_EQ(choice.strPath, c.expected) << c.what;
        EXPECT_EQ(choice.bBesideExe, c.besideExe) << c.what;
        EXPECT_EQ(choice.strFolder, std::filesystem::path(c.expected).parent_path().string())
            << c.what;
    }
}

TEST(PathsTest, InputsOfThisProcessFollowTheEnvironment) {
    TempFolder temp;
    const std::string config = temp.Path("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const SettingsPathInputs inputs = GetSettingsPathInputs();
    EXPECT_EQ(inputs.strExeDir, GetExecutableDir());
    EXPECT_EQ(inputs.strXdgConfigHome, config);
    // Taken from the disk and not fixed, since a Quillfen.ini may lie beside the test program.
    EXPECT_EQ(inputs.bFileBesideExe, std::filesystem::exists(GetExecutableDir() + "/Quillfen.ini"));

    // Asking for the path creates nothing, not even the configuration folder: only saving or
    // locking does.
    const std::string path = GetSettingsPath();
    // Either place can be right, depending on that file. Only when the configuration folder was
    // chosen can the test tell that asking did not create it.
    if (!ChooseSettingsPath(inputs).bBesideExe) {
        EXPECT_EQ(path, config + "/quillfen/Quillfen.ini");
        EXPECT_FALSE(std::filesystem::exists(config));
    } else {
        EXPECT_EQ(path, GetExecutableDir() + "/Quillfen.ini");
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST(PathsTest, CreateFoldersMakesParentsAndRefusesAFile) {
    TempFolder temp;
    EXPECT_TRUE(CreateFolders(temp.Path("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path("a/b/c")));
    // The folder is there already: that counts as success, and the trailing slash makes no
    // difference.
    EXPECT_TRUE(CreateFolders(temp.Path("a/b/c/")));
    TempFolder::WriteText(temp.Path("file"), "x");
    EXPECT_FALSE(CreateFolders(temp.Path("file")));
    // A file in the middle of the path cannot become a parent folder, so this fails as well.
    EXPECT_FALSE(CreateFolders(temp.Path("file/sub")));
}

TEST(PathsTest, ParentAndName) {
    const struct {
        const char* path;
        const char* parent;
        const char* name;
    } cases[] = {
        {"/a/b", "/a", "b"},
        {"/a/b/", "/a", "b"},
        {"/a", "/", "a"},
        {"/", "/", ""},
        {"a", ".", "a"},
        {"a/b", "a", "b"},
        {"", ".", ""},
        {"//a", "/", "a"},
        {"/a/b c/d", "/a/b c", "d"},
        {"/日本/語", "/日本", "語"},
        {"/a\\b/c", "/a\\b", "c"},
    };
    // The two results go together for the same path: a trailing slash is ignored, so "/a/b/" gives
    // "/a" and "b". A bare name has the parent ".", and the root is its own parent with an empty
    // name.
    for (const auto& c : cases) {
        EXPECT_EQ(GetParentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
    }
}

TEST(PathsTest, JoinSplitAndBelow) {
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } joins[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"},  {"/", "a", "/a"},
        {"", "a", "a"},      {"a", "b c", "a/b c"},
    };
    for (const auto& c : joins) {
        std::string path = c.folder;
        AppendName(path, c.name);
        EXPECT_EQ(path, c.joined) << c.folder;
        // AppendName changes a string in place and JoinPath returns a new one. Both must put in
        // exactly one slash, or none after an empty folder.
        EXPECT_EQ(path, JoinPath(c.folder, c.name)) << c.folder;
    }
    EXPECT_EQ(WithoutTrailingSlash("/a/b//"), "/a/b");
    EXPECT_EQ(WithoutTrailingSlash("///"), "/");
    EXPECT_EQ(WithoutTrailingSlash("a"), "a");
    // Double, leading and trailing slashes leave no empty names in the list.
    EXPECT_EQ(SplitNames("/a//b c/日本/"), (std::vector<std::string>{"a", "b c", "日本"}));
    EXPECT_EQ(SplitNames(""), std::vector<std::string>{});
    const struct {
        const char* path;
        const char* folder;
        bool bBelow;
    } belows[] = {
        {"/a/b", "/a", true}, {"/a", "/a", true}, {"/ab", "/a", false}, {"/a", "/a/b", false},
        {"/x", "/", true},    {"x", "/", false},  {"", "/", false},     {"/a/b", "/a/", false},
    };
    // Whole names are compared, so "/ab" is not below "/a", though a folder counts as at or below
    // itself. The folder has to come without a trailing slash, the root excepted: "/a/b" is not
    // found below "/a/".
    for (const auto& c : belows) {
        EXPECT_EQ(IsAtOrBelow(c.path, c.folder), c.bBelow) << c.path << " in " << c.folder;
    }
}

TEST(PathsTest, CreateParentFoldersMakesOnlyTheFolders) {
    TempFolder temp;
    EXPECT_TRUE(CreateParentFolders(temp.Path("x/y/Quillfen.ini")));
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path("x/y")));
    EXPECT_FALSE(std::filesystem::exists(temp.Path("x/y/Quillfen.ini")));
}

TEST(PathsTest, AbsolutePathResolvesTheFoldersAndKeepsTheLastName) {
    TempFolder temp;
    namespace fs = std::filesystem;
    // The expected paths start from the resolved folder, as the temporary folder may itself lie
    // behind a symlink.
    const std::string real = fs::canonical(temp.Path()).string();
    fs::create_directories(temp / "a/b");
    fs::create_directory_symlink(temp / "a", temp / "link");
    fs::create_symlink("a/b", temp / "file-link");
    const std::string cwd = fs::current_path().string();
    // The relative cases are resolved against the current folder. It belongs to the whole process,
    // so the old one is saved above and restored at the end.
    ASSERT_EQ(::chdir(temp.Path().c_str()), 0);
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"Quillfen.ini", real + "/Quillfen.ini"},
        {"./link/b/../Quillfen.ini", real + "/a/Quillfen.ini"},
        // The last name stays, a symlink too: it is the name the user gave.
        {"file-link", real + "/file-link"},
        {"link/..", real},
        // A folder that is not there: at least absolute.
        {"nosuch/x.ini", real + "/nosuch/x.ini"},
        {"/nosuch-quillfen/x.ini", "/nosuch-quillfen/x.ini"},
    };
    // In "./link/b/../Quillfen.ini" the link leads to a, and b/.. comes back to a, which gives
    // a/Quillfen.ini. In "link/.." the last part is not a name to keep, so it is resolved too and
    // ends at the parent of a.
    for (const auto& c : cases) {
        EXPECT_EQ(AbsolutePath(c.path), c.expected) << c.path;
    }
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}
