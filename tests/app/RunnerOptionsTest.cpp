/*
 * Checks how a command line turns into options, how those options pick backup conditions, and how
 * a picked condition is altered for a restore or printed as a list line. Argument lists go through
 * ParseRunnerOptions, which fills a RunnerOptions or refuses with an error text; the selection
 * tests hand the filled options on to SelectConditions together with a small condition list.
 * Parsing is covered in three steps: accepted values, refusal as such, and the exact error text.
 * The restore, list line and answer tests call their functions directly, without the parser.
 */
#include "app/RunnerOptions.h"

#include "app/RunnerOptionTable.h"
#include "platform/MessageIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Cuts at every single space, so two spaces in a row would give an empty argument, while a
// trailing space adds nothing. Empty text gives an empty vector, which stands for a command line
// without arguments. An argument that itself contains a space can't be written this way; tests
// that need one pass a vector instead.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // When no space is left, find returns npos; the rest of the text is then the last argument
        // and the loop has to stop, because npos + 1 would wrap to 0 and start over.
        const std::size_t end = text.find(' ', pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    return out;
}

// One RunnerOptions is used for all the calls, so the test also depends on the parser resetting it
// each time: without that, the names A and B of the first call would clash with the group of the
// second. Parsing is asserted rather than expected, since the checks after it read what the call
// filled in.
TEST(RunnerOptionsTest, AcceptsEachForm) {
    RunnerOptions options;
    std::string error;

    ASSERT_TRUE(ParseRunnerOptions(Split("--settings /x/a.ini --plan --log --quiet --yes A B"),
                                   options, error))
        << error;
    EXPECT_EQ(options.strSettings, "/x/a.ini");
    EXPECT_TRUE(options.bPlan && options.bLog && options.bQuiet && options.bYes);
    EXPECT_EQ(options.listName, (std::vector<std::string>{"A", "B"}));

    // Covers the "--option=value" form; "--group 家族" further down covers the value as a separate
    // argument. Both forms must keep non-ASCII text unchanged.
    ASSERT_TRUE(ParseRunnerOptions(Split("--group=日次 --no"), options, error)) << error;
    EXPECT_TRUE(options.bGroup);
    EXPECT_EQ(options.strGroup, "日次");
    EXPECT_TRUE(options.bNo);
    // Not given in this call or before it, so this pins the default: accepting a drive has to be
    // asked for.
    EXPECT_FALSE(options.bAcceptDrive);
    ASSERT_TRUE(ParseRunnerOptions(Split("--accept-drive --plan A"), options, error)) << error;
    EXPECT_TRUE(options.bAcceptDrive && options.bPlan);

    ASSERT_TRUE(ParseRunnerOptions(
        Split("--restore --use-target --use-exclude --use-sync --plan A"), options, error));
    EXPECT_TRUE(options.bRestore && options.bUseTarget && options.bUseExclude && options.bUseSync &&
                options.bPlan);

    ASSERT_TRUE(ParseRunnerOptions(Split("--settings=s.ini --list"), options, error));
    EXPECT_TRUE(options.bList);
    EXPECT_EQ(options.strSettings, "s.ini");

    ASSERT_TRUE(ParseRunnerOptions(Split("--json --wait 3600 --group 家族"), options, error))
        << error;
    EXPECT_TRUE(options.bJson);
    EXPECT_EQ(options.nWait, 3600);
    // An explicit 0 is a valid wait, the lower end of the range; -1 is refused in the tests below.
    ASSERT_TRUE(ParseRunnerOptions(Split("--wait=0 --plan --json A"), options, error)) << error;
    EXPECT_EQ(options.nWait, 0);
    EXPECT_EQ(options.nThreads, -1); // the setting decides
    ASSERT_TRUE(
        ParseRunnerOptions(Split("--verify --repair --size-change --json A"), options, error))
        << error;
    EXPECT_TRUE(options.bVerify && options.bRepair && options.bSizeChange && options.bJson);
    ASSERT_TRUE(ParseRunnerOptions(Split("--size-change --plan A"), options, error)) << error;
    // The call before this one set bVerify, so the second half fails if a flag survives from one
    // parse to the next.
    EXPECT_TRUE(options.bSizeChange && !options.bVerify);
    ASSERT_TRUE(ParseRunnerOptions(Split("--threads 1 A"), options, error)) << error;
    EXPECT_EQ(options.nThreads, 1);
    // 0 is a thread count that was given, distinct from the -1 that means no --threads at all.
    // Code that reads nThreads must therefore test for -1, not for zero.
    ASSERT_TRUE(ParseRunnerOptions(Split("--threads=0 --all"), options, error)) << error;
    EXPECT_EQ(options.nThreads, 0);
    // 64 is the largest count accepted; 65 is among the refused cases.
    ASSERT_TRUE(ParseRunnerOptions(Split("--threads 64 A"), options, error)) << error;
    EXPECT_EQ(options.nThreads, 64);
    EXPECT_EQ(options.nSymlinkMode, -1); // the setting decides
    // The mode is the word's position in the list the error message gives, "keep, follow, skip":
    // 0, 1, 2. Reordering the words without the numbers would change what a command line means.
    // The rows also mix both value forms and combine the option with a name, --all and --restore.
    const struct {
        const char* args;
        int nMode;
    } links[] = {{"--symlinks keep A", 0},
                 {"--symlinks=follow --all", 1},
                 {"--restore --symlinks skip A", 2}};
    for (const auto& link : links) {
        ASSERT_TRUE(ParseRunnerOptions(Split(link.args), options, error)) << error;
        EXPECT_EQ(options.nSymlinkMode, link.nMode) << link.args;
    }

    // The log file and the notification: a new file in the logs folder and errors by default.
    ASSERT_TRUE(ParseRunnerOptions(Split("A"), options, error)) << error;
    EXPECT_TRUE(options.strLogFile.empty());
    EXPECT_FALSE(options.bNoLogFile);
    EXPECT_EQ(options.nNotify, NotifyMode::Errors);
    ASSERT_TRUE(
        ParseRunnerOptions(Split("--log-file /l/run.log --notify always A"), options, error))
        << error;
    EXPECT_EQ(options.strLogFile, "/l/run.log");
    EXPECT_EQ(options.nNotify, NotifyMode::Always);
    ASSERT_TRUE(ParseRunnerOptions(Split("--no-log-file --notify=never --all"), options, error))
        << error;
    EXPECT_TRUE(options.bNoLogFile);
    EXPECT_EQ(options.nNotify, NotifyMode::Never);
    ASSERT_TRUE(ParseRunnerOptions(Split("--log-file=r.log --notify errors A"), options, error))
        << error;
    EXPECT_EQ(options.strLogFile, "r.log");
    EXPECT_EQ(options.nNotify, NotifyMode::Errors);

    // After "--" everything is a name, also what looks like an option.
    ASSERT_TRUE(ParseRunnerOptions(Split("--all"), options, error));
    // Sets bAll on purpose, so that the next call shows both that "--all" after "--" is a name and
    // that the flag from this call is cleared.
    EXPECT_TRUE(options.bAll);
    ASSERT_TRUE(ParseRunnerOptions({"--", "--all", "-"}, options, error));
    EXPECT_FALSE(options.bAll);
    EXPECT_EQ(options.listName, (std::vector<std::string>{"--all", "-"}));
}

// Asks only that each line is refused with some message; which message is checked in the next
// test. A refusal with an empty error would leave the user without a reason, hence the second
// expectation.
TEST(RunnerOptionsTest, RefusesBadUsage) {
    // An option that needs a value takes the next argument whatever it is. So "--log-file A" uses
    // up A as the file name and leaves nothing to run, and "--notify A" fails because A is read as
    // the mode.
    const char* const cases[] = {
        "",                // nothing to run
        "--plan",          // still nothing to run
        "--yes --no A",    // two answers
        "--all A",         // two selections
        "--group G A",     // two selections
        "--all --group G", // two selections
        "--group",         // missing value
        "--settings",      // missing value
        "--settings= A",   // empty value
        "--settings a --settings b A",
        "--group a --group b",
        "--list A",      // --list takes no names
        "--list --plan", // nor run options
        "--use-sync A",  // restore flags without --restore
        "--wait A",      // a name is no number of seconds
        "--wait -1 A",
        "--wait=1.5 A",
        "--wait= A",
        "--wait 9999999999 A", // beyond what is sensible to wait
        "--json --log A",      // the log is text; --json has standard output to itself
        "--list --json",
        "--list --wait 5",
        "--threads A", // a name is no thread count
        "--threads -1 A",
        "--threads 65 A", // beyond the pool's limit
        "--threads=2.5 A",
        "--repair A",           // a repair belongs to a verification
        "--verify --plan A",    // a verification changes nothing already
        "--verify --restore A", // and compares a backup with its source
        "--list --verify",
        "--threads= A",
        "--list --threads 4",
        "--list --accept-drive",
        "--log-file A",  // the name is taken as the file: nothing to run
        "--log-file= A", // empty value
        "--log-file a --log-file b A",
        "--log-file a --no-log-file A",
        "--notify A", // missing value
        "--notify sometimes A",
        "--notify= A",
        "--plan --notify always A", // a plan writes no log and never notifies
        "--plan --log-file a A",
        "--list --no-log-file",
        "--list --notify never",
        "--symlinks A", // a name is no mode
        "--symlinks Keep A",
        "--symlinks= A",
        "--symlinks",
        "--list --symlinks skip",
        "--bogus A", // unknown option
        "-x A",
    };
    for (const char* text : cases) {
        // Fresh for each case, so a refused line can't leave anything behind that makes the next
        // one fail for the wrong reason.
        RunnerOptions options;
        std::string error;
        EXPECT_FALSE(ParseRunnerOptions(Split(text), options, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Which error a command line gets, word for word: the first rule it breaks, in the order the
// runner has always checked them; an empty text is a command line that parses.
TEST(RunnerOptionsTest, EachBadCommandLineGetsItsOwnError) {
    // Several rows sit on either side of a limit. "--threads 09" parses but "010" is refused,
    // though decimal 10 would be in range, so the number of digits counts too; likewise nine zeros
    // are a valid --wait and ten nines are not. "--list" goes with "--wait 0" but not with "--wait
    // 5", whereas "--list --threads 0" is refused, because there 0 differs from the unset -1.
    struct Case {
        // Given as a vector, not as text for Split, because a date and time such as "2026-12-20
        // 10:00" is one argument with a space in it.
        std::vector<std::string> args;
        const char* error;
    };
    // Rows that break several rules at once fix the order of the checks. "--list A --wait x"
    // reports the wait, so bad values come before forbidden combinations. "--yes --no --plan
    // --repair --all A" breaks three rules and reports --repair. Help comes in between:
    // "--settings a --settings b --help" parses, but a repeated --group or an unknown option is
    // still refused. When a rule is added or moved, these rows show which message users would now
    // get.
    const Case cases[] = {
        {{}, "実行するバックアップ条件の名前、--all または --group を指定してください"},
        {{"--plan"}, "実行するバックアップ条件の名前、--all または --group を指定してください"},
        {{"--settings"}, "--settings には値が必要です"},
        {{"--settings=", "A"}, "--settings に空のファイル名は指定できません"},
        {{"--settings", "a", "--settings", "b", "A"}, "--settings は一度だけ指定できます"},
        {{"--settings", "a", "--settings", "b", "--list", "A"},
         "--settings は一度だけ指定できます"},
        {{"--group"}, "--group には値が必要です"},
        {{"--group", "a", "--group", "b"}, "--group は一度だけ指定できます"},
        {{"--wait", "A"}, "--wait には 0 以上の秒数を指定してください: A"},
        {{"--wait", "-1", "A"}, "--wait には 0 以上の秒数を指定してください: -1"},
        {{"--wait=1.5", "A"}, "--wait には 0 以上の秒数を指定してください: 1.5"},
        {{"--wait", "9999999999", "A"}, "--wait には 0 以上の秒数を指定してください: 9999999999"},
        {{"--threads", "65", "A"},
         "--threads には 0 から 64 までのスレッド数を指定してください: 65"},
        {{"--threads=", "A"}, "--threads には 0 から 64 までのスレッド数を指定してください: "},
        {{"--log-file=", "A"}, "--log-file に空のファイル名は指定できません"},
        {{"--log-file", "a", "--log-file", "b", "A"}, "--log-file は一度だけ指定できます"},
        {{"--notify", "sometimes", "A"},
         "--notify には never, errors, always のどれかを指定してください: sometimes"},
        {{"--notify"}, "--notify には値が必要です"},
        {{"--as-of", "2026-12-20", "A"},
         "--as-of には \"YYYY-MM-DD HH:MM\" または \"YYYY-MM-DD HH:MM:SS\" "
         "の日時を指定してください: 2026-12-20"},
        {{"--as-of", "2026-12-20 10:00:", "--restore", "A"},
         "--as-of には \"YYYY-MM-DD HH:MM\" または \"YYYY-MM-DD HH:MM:SS\" "
         "の日時を指定してください: 2026-12-20 10:00:"},
        {{"--as-of=2026-12-20 10:00", "A"}, "--as-of は --restore と一緒に指定します"},
        {{"--symlinks", "Keep", "A"},
         "--symlinks には keep, follow, skip のどれかを指定してください: Keep"},
        {{"--symlinks"}, "--symlinks には値が必要です"},
        {{"--bogus", "A"}, "不明なオプションです: --bogus"},
        {{"-x", "A"}, "不明なオプションです: -x"},
        {{"--bogus", "--help"}, "不明なオプションです: --bogus"},
        {{"--help=1"}, "不明なオプションです: --help=1"},
        {{"--list", "A"}, "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--plan"}, "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--symlinks", "skip"},
         "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--wait", "5"}, "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--log-file", "a", "--no-log-file"},
         "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--keep-versions"}, ""},
        {{"--list", "--list-versions"}, ""},
        {{"--list", "--as-of", "2026-12-20 10:00"}, ""},
        {{"--log-file", "a", "--no-log-file", "A"},
         "--log-file と --no-log-file は一緒に指定できません"},
        {{"--plan", "--notify", "always", "A"},
         "--log-file と --notify は --plan と一緒に指定できません"},
        {{"--plan", "--log-file", "a", "A"},
         "--log-file と --notify は --plan と一緒に指定できません"},
        {{"--keep-versions", "--restore", "A"},
         "--keep-versions は --restore と一緒に指定できません"},
        {{"--list-versions", "--plan", "A"},
         "--list-versions は --settings と名前以外のオプションと一緒に指定できません"},
        {{"--list-versions", "--restore", "A"},
         "--list-versions は --settings と名前以外のオプションと一緒に指定できません"},
        {{"--list-versions", "--json", "A"},
         "--list-versions は --settings と名前以外のオプションと一緒に指定できません"},
        {{"--json", "--log", "A"}, "--json と --log は一緒に指定できません"},
        {{"--repair", "A"}, "--repair は --verify と一緒に指定します"},
        {{"--verify", "--plan", "A"}, "--verify は --plan, --restore と一緒に指定できません"},
        {{"--verify", "--restore", "A"}, "--verify は --plan, --restore と一緒に指定できません"},
        {{"--yes", "--no", "A"}, "--yes と --no は一緒に指定できません"},
        {{"--use-sync", "A"},
         "--use-target, --use-exclude, --use-sync は --restore と一緒に指定します"},
        {{"--use-target", "--all"},
         "--use-target, --use-exclude, --use-sync は --restore と一緒に指定します"},
        {{"--all", "A"}, "名前、--all、--group はどれか一つだけ指定できます"},
        {{"--group", "G", "A"}, "名前、--all、--group はどれか一つだけ指定できます"},
        {{"--all", "--group", "G"}, "名前、--all、--group はどれか一つだけ指定できます"},
        {{"--yes", "--no", "--plan", "--repair", "--all", "A"},
         "--repair は --verify と一緒に指定します"},
        {{"--as-of", "2026-12-20 10:00", "--keep-versions", "--repair", "A"},
         "--as-of は --restore と一緒に指定します"},
        {{"--help", "--yes", "--no"}, ""},
        {{"-h", "--list", "A"}, ""},
        {{"--version", "--all", "A"}, ""},
        {{"--list"}, ""},
        {{"--settings", "s", "--list"}, ""},
        {{"--", "--all"}, ""},
        {{"--list-versions", "--all"}, ""},
        {{"--verify", "--repair", "--group", "G"}, ""},
        {{"--restore", "--as-of", "2026-12-20 10:00:05", "A"}, ""},
        {{"--settings", "a", "--settings", "b", "--help"}, ""},
        {{"--group", "a", "--group", "b", "--help"}, "--group は一度だけ指定できます"},
        {{"--plan", "--log-file", "a", "--no-log-file", "A"},
         "--log-file と --no-log-file は一緒に指定できません"},
        {{"--plan", "--notify", "never", "--as-of", "2026-12-20 10:00", "A"},
         "--log-file と --notify は --plan と一緒に指定できません"},
        {{"--list-versions", "--keep-versions", "--restore", "A"},
         "--keep-versions は --restore と一緒に指定できません"},
        {{"--list-versions", "--json", "--log", "A"},
         "--list-versions は --settings と名前以外のオプションと一緒に指定できません"},
        {{"--json", "--log", "--repair", "A"}, "--json と --log は一緒に指定できません"},
        {{"--repair", "--plan", "A"}, "--repair は --verify と一緒に指定します"},
        {{"--verify", "--plan", "--yes", "--no", "A"},
         "--verify は --plan, --restore と一緒に指定できません"},
        {{"--yes", "--no", "--use-sync", "A"}, "--yes と --no は一緒に指定できません"},
        {{"--use-sync"}, "--use-target, --use-exclude, --use-sync は --restore と一緒に指定します"},
        {{"--yes", "--no", "--bogus", "A"}, "不明なオプションです: --bogus"},
        {{"--list", "A", "--wait", "x"}, "--wait には 0 以上の秒数を指定してください: x"},
        {{"--list", "-"}, "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"-", "--all"}, "名前、--all、--group はどれか一つだけ指定できます"},
        {{"--wait", "0", "--list"}, ""},
        {{"--threads", "010", "A"},
         "--threads には 0 から 64 までのスレッド数を指定してください: 010"},
        {{"--threads", "09", "A"}, ""},
        {{"--wait", "000000000", "A"}, ""},
        {{"--notify=never", "--list"},
         "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--", "A"}, "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--threads", "0"},
         "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--accept-drive"},
         "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--size-change"},
         "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--list", "--json"}, "--list は --settings 以外のオプションと一緒に指定できません"},
        {{"--as-of", "2026-02-30 10:00", "--restore", "A"},
         "--as-of には \"YYYY-MM-DD HH:MM\" または \"YYYY-MM-DD HH:MM:SS\" "
         "の日時を指定してください: 2026-02-30 10:00"},
        {{"--list-versions", "--yes", "A"},
         "--list-versions は --settings と名前以外のオプションと一緒に指定できません"},
        {{"--list-versions", "--verify", "A"}, ""},
        {{"--keep-versions", "--verify", "A"}, ""},
        {{"--log-file", "a", "--log-file="}, "--log-file に空のファイル名は指定できません"},
    };
    for (const Case& c : cases) {
        RunnerOptions options;
        std::string error;
        const bool bParsed = ParseRunnerOptions(c.args, options, error);
        // Success is expected exactly when the row's text is empty, so a line that wrongly parses
        // fails here even before its message is compared.
        EXPECT_EQ(bParsed, *c.error == '\0') << ::testing::PrintToString(c.args);
        // After a successful parse the error is replaced by an empty string: the test makes no
        // demand on what the parser leaves in it then. The vector goes through PrintToString so
        // that a failure shows the arguments one by one.
        EXPECT_EQ(bParsed ? std::string() : error, c.error) << ::testing::PrintToString(c.args);
    }
}

// Holds four conditions at positions 0 to 3: A in group 1, B in group 0, A in group 2 and C in
// group 2. The name A occurs twice and in different groups, so selecting by name and selecting by
// group give different results. The setup runs anew before each test, and adding or reordering
// conditions shifts the positions the tests expect.
class SelectConditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Add("A", 1);
        Add("B", 0);
        Add("A", 2);
        Add("C", 2);
    }
    // The list takes over the record through the moved pointer; the pointers that SelectConditions
    // hands out are later looked up in this same list.
    void Add(const std::string& name, int nGroup) {
        auto record = std::make_unique<BackupCondition>();
        record->strName = name;
        record->nGroup = nGroup;
        list.AddTail(std::move(record));
    }
    // Runs the parser and then the selection, and returns positions instead of names, because
    // names can't tell the two A conditions apart. bExpectOk concerns the selection only; the
    // arguments must parse in either case. After a failed selection the result is returned as it
    // stands, so the caller can check that it is empty. These are expectations, since gtest's
    // ASSERT macros can't be used in a function that returns a value.
    std::vector<int> Select(const std::string& args, bool bExpectOk = true) {
        RunnerOptions options;
        std::string error;
        EXPECT_TRUE(ParseRunnerOptions(Split(args), options, error)) << error;
        std::vector<const BackupCondition*> selected;
        EXPECT_EQ(SelectConditions(list, groups, options, selected, error), bExpectOk) << args;
        std::vector<int> indexes;
        for (const BackupCondition* condition : selected) {
            indexes.push_back(list.IndexOf(condition));
        }
        return indexes;
    }

    CConditionList list;
    // A condition's nGroup is an index into this vector: 1 is 日次 and 2 is 週次. Entry 0 is the
    // heading for all conditions, so B with nGroup 0 belongs to no named group.
    std::vector<std::string> groups = {"(すべて)", "日次", "週次"};
};

TEST_F(SelectConditionsTest, RunsInSettingsOrder) {
    EXPECT_EQ(Select("--all"), (std::vector<int>{0, 1, 2, 3}));
    // Every condition of a name, in settings order, however the names are given.
    EXPECT_EQ(Select("A"), (std::vector<int>{0, 2}));
    // C is asked for first but comes out last: the order is that of the list, not of the
    // arguments.
    EXPECT_EQ(Select("C A"), (std::vector<int>{0, 2, 3}));
    // A name given twice still selects its condition once, so no backup would run twice.
    EXPECT_EQ(Select("B B"), (std::vector<int>{1}));
    // 週次 is entry 2 of the groups, which matches the second A at position 2 and C at position 3.
    EXPECT_EQ(Select("--group 週次"), (std::vector<int>{2, 3}));
    EXPECT_EQ(Select("--group 日次"), (std::vector<int>{0}));
}

TEST_F(SelectConditionsTest, UnknownNameOrGroupSelectsNothing) {
    // A exists, yet one unknown name empties the whole selection: a typing error must not lead to
    // a partial run.
    EXPECT_TRUE(Select("A nosuch", false).empty());
    EXPECT_TRUE(Select("a", false).empty()); // names compare exactly
    EXPECT_TRUE(Select("--group 月次", false).empty());
    // "(すべて)" is the list's head, not a group of its own.
    EXPECT_TRUE(Select("--group (すべて)", false).empty());
}

// Source and destination change places, and the filters and the sync flag are dropped unless the
// matching --use option keeps them. The subfolder flag stays without being asked for.
TEST(RunnerOptionsTest, RestoreSwapsAndDropsWhatIsNotKept) {
    BackupCondition base;
    base.strName = "n";
    base.strFrom = "/src";
    base.strTo = "/dst";
    base.strTarget = "*.txt";
    base.strExclude = "*.tmp";
    base.bSync = 1;
    base.bSubFolder = 1;
    RunnerOptions options;
    BackupCondition copy;
    copy.CopyFrom(base);
    AdjustForRestore(copy, options);
    EXPECT_EQ(copy.strFrom, "/dst");
    EXPECT_EQ(copy.strTo, "/src");
    EXPECT_EQ(copy.strTarget, "");
    EXPECT_EQ(copy.strExclude, "");
    EXPECT_EQ(copy.bSync, 0);
    EXPECT_EQ(copy.bSubFolder, 1);

    options.bUseTarget = options.bUseExclude = options.bUseSync = 1;
    // Copied again because the first call changed the copy in place: its filters are already empty
    // and its sync flag is 0, so the checks below could not succeed on it.
    copy.CopyFrom(base);
    AdjustForRestore(copy, options);
    EXPECT_EQ(copy.strTarget, "*.txt");
    EXPECT_EQ(copy.strExclude, "*.tmp");
    EXPECT_EQ(copy.bSync, 1);
}

// The fields are number, name, source, destination, target, exclude, subfolder mark, sync mark,
// group and the time text. Empty ones keep their tab, so a script can count on positions: nine
// tabs on each line. A tab or line feed inside a name is written as an escape, as it would
// otherwise add a field or a line.
TEST(RunnerOptionsTest, ListLineHasTenTabSeparatedFields) {
    BackupCondition condition;
    condition.strName = "名前\tと\n改行";
    condition.strFrom = "/a\\b";
    condition.strTo = "/c";
    condition.strTarget = "*.txt";
    condition.bSubFolder = 1;
    condition.nGroup = 2;
    const std::vector<std::string> groups = {"(すべて)", "日次", "週次"};
    EXPECT_EQ(FormatListLine(3, condition, groups, "2026/12/20 3:00:00"),
              "3\t名前\\tと\\n改行\t/a\\b\t/c\t*.txt\t\tサブ\t\t週次\t2026/12/20 3:00:00");
    condition.bSync = 1;
    condition.bSubFolder = 0;
    // Only indexes 0 to 2 exist here, so the group field must come out empty instead of reading
    // past the end of the vector.
    condition.nGroup = 7; // no such group: empty
    EXPECT_EQ(FormatListLine(0, condition, groups, ""),
              "0\t名前\\tと\\n改行\t/a\\b\t/c\t*.txt\t\t\t同期\t\t");
}

// Control characters would reach the terminal or break the line, so they are written as escapes,
// in the group name as well. The byte 0xff, which can't occur in UTF-8, becomes \xff, while the
// valid multibyte characters pass unchanged. The backslash before the n in the name is doubled,
// which tells it from an escaped line feed; the one in /a\b of the test above stays single.
TEST(RunnerOptionsTest, ListLineEscapesEveryControlCharacterAndTheHelpSaysHow) {
    BackupCondition condition;
    condition.strName = "\x1b[2J\r名前\\n";
    condition.strFrom = "/a\x7f\xff";
    condition.strTo = "/c";
    const std::vector<std::string> groups = {"(すべて)", "組\x1b"};
    condition.nGroup = 1;
    EXPECT_EQ(FormatListLine(0, condition, groups, ""),
              "0\t\\x1b[2J\\r名前\\\\n\t/a\\x7f\\xff\t/c\t\t\t\t\t組\\x1b\t");
    const std::string usage = RunnerUsage();
    // The help has to name the same escapes that the list line uses, so a change to one needs a
    // change to the other.
    EXPECT_NE(usage.find("\\n \\r \\t \\xHH"), std::string::npos) << usage;
    // The trailing spaces are part of the check: they pin the padding between the option and its
    // help text.
    EXPECT_NE(usage.find("  --accept-drive    "), std::string::npos) << usage;
}

// Case and surrounding white space don't matter, and Japanese words count as well as English ones.
// The whole text must match: "yy" is no yes. 0 means the answer wasn't understood, which the
// caller can tell from cancel, as that has a value of its own.
TEST(RunnerOptionsTest, SyncAnswers) {
    struct Case {
        const char* text;
        int nAnswer;
    };
    const Case cases[] = {
        {"y", IDYES}, {"Yes\n", IDYES}, {" はい ", IDYES}, {"n", IDNO},
        {"NO", IDNO}, {"いいえ", IDNO}, {"c", IDCANCEL},   {"キャンセル", IDCANCEL},
        {"", 0},      {"maybe", 0},     {"yy", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSyncAnswer(c.text), c.nAnswer) << c.text;
    }
}

} // namespace
