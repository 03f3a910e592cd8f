/*
 * Describes the command line as two constant tables, the options and the rules between them, and
 * builds the usage text from the first. A flag is set through its pFlag member; a value or operand
 * goes through its Apply function, which stores it in the caller's RunnerOptions or returns false
 * with an error text. IsOptionGiven then reads the same RunnerOptions back to tell what was given.
 * Rules refer to options by their spelling, so a renamed option has to be changed in both tables.
 * The order of the entries matters too: it is the order of the usage lines and of the checks.
 */
#include "app/RunnerOptionTable.h"

#include "app/RunnerTexts.h"
#include "engine/WorkPool.h"
#include "platform/DateTimeText.h"
#include "platform/Translation.h"

#include <algorithm>

namespace {

// The forms of the command line above the options' lines of the usage text.
constexpr std::string_view kUsageHead =
    TR_NOOP("使い方:\n"
            "  quillfen-run [--settings FILE] [--plan] [--log] [--quiet] [--json] [--yes | --no]\n"
            "               [--wait SECONDS] [--threads N] [--accept-drive]\n"
            "               [--log-file FILE | --no-log-file] [--notify WHEN] NAME...\n"
            "  quillfen-run [--settings FILE] [オプション] --all | --group GROUP\n"
            "  quillfen-run [--settings FILE] --restore [--use-target] [--use-exclude] "
            "[--use-sync] [--plan] NAME...\n"
            "  quillfen-run [--settings FILE] --restore --as-of \"YYYY-MM-DD HH:MM[:SS]\" NAME...\n"
            "  quillfen-run [--settings FILE] --list-versions NAME...\n"
            "  quillfen-run [--settings FILE] --verify [--repair] [オプション] NAME...\n"
            "  quillfen-run [--settings FILE] --list\n");

// What the usage text says below the options' lines.
constexpr std::string_view kUsageTail =
    TR_NOOP("名前やパスの制御文字と UTF-8 として正しくないバイトは \\n \\r \\t \\xHH "
            "の形で表示します。\n"
            "その形に読める \\ (後ろに n r t x \\ か表示できない文字が続くもの) は \\\\ "
            "と表示します。\n"
            "\n"
            "ログフォルダ: $XDG_STATE_HOME/quillfen/logs (既定: ~/.local/state/quillfen/logs)\n"
            "\n"
            "終了コード: 0 成功, 1 エラーあり, 2 使い方の誤り・実行できない, 3 中断,\n"
            "            4 設定ファイルが使用中 (Quillfen または別の quillfen-run)\n");

// Where the help of an option starts on its line, and below it.
constexpr std::size_t kHelpColumn = 20;

// The words of --notify, in the order of NotifyMode.
constexpr std::string_view kNotifyWords[] = {"never", "errors", "always"};
// The words of --symlinks, as the setting nSymlinkMode numbers them.
constexpr std::string_view kSymlinkWords[] = {"keep", "follow", "skip"};

// Only ASCII digits pass, so signs, spaces and an empty value are refused. The length limit also
// keeps the later conversion in range: callers test here first, and std::stol or std::stoi then
// can neither throw nor overflow. Leading zeros count towards the length.
bool IsDigits(const std::string& value, std::size_t nMaxLength) {
    return !value.empty() && value.size() <= nMaxLength &&
           value.find_first_not_of("0123456789") == std::string::npos;
}

// A file name must not be empty.
bool RefuseEmptyFile(std::string_view name, const std::string& value, std::string& error) {
    // True means the value may be used. An empty one has to be stopped here because IsGiven
    // recognises --settings and --log-file by a non-empty string, so it would look as if the
    // option had never been given.
    if (value.empty()) {
        error = EmptyFileNameText(name);
        return false;
    }
    return true;
}

// The position of value among the words, or -1 with the error that lists them.
int ChoiceIndex(std::string_view name, std::span<const std::string_view> words,
                const std::string& value, std::string& error) {
    // The match is exact, including case. The position is the result, so the order of the words
    // carries meaning: "errors" among the words of --notify gives 1, and "Errors" gives -1.
    const auto found = std::find(words.begin(), words.end(), value);
    if (found != words.end()) {
        return static_cast<int>(found - words.begin());
    }
    error = ChooseWordText(name, words, value);
    return -1;
}

// Each operand adds one name, in the order of the command line; repeated names are kept as they
// come. The error parameter is unnamed because nothing is refused here.
bool ApplyName(RunnerOptions& options, const std::string& value, std::string&) {
    options.listName.push_back(value);
    return true;
}

// bGroup records that the option was given, apart from its text, so an empty GROUP still counts as
// given for the rules.
bool ApplyGroup(RunnerOptions& options, const std::string& value, std::string&) {
    options.bGroup = 1;
    options.strGroup = value;
    return true;
}

// A second --settings simply replaces the first value here; the Once rule reports the repetition
// after all arguments are read.
bool ApplySettings(RunnerOptions& options, const std::string& value, std::string& error) {
    if (!RefuseEmptyFile("--settings", value, error)) {
        return false;
    }
    options.strSettings = value;
    return true;
}

bool ApplyWait(RunnerOptions& options, const std::string& value, std::string& error) {
    // Whole seconds, at most about 68 years; no sign, no spaces.
    if (!IsDigits(value, 9)) {
        error = WaitValueText(value);
        return false;
    }
    // At most nine digits arrive here, so the largest value is 999999999, which fits a 32-bit
    // long. "007" is read as decimal 7.
    options.nWait = std::stol(value);
    return true;
}

// The digit test has to stand first, since std::stoi throws on text that is no number. "0" and
// "08" pass, "001" is refused for its length, and "-1" for its sign, which keeps negative numbers
// free to mean that nothing was given. The help text of --threads spells out the upper limit, so a
// change of kMaxThreads needs that text changed too.
bool ApplyThreads(RunnerOptions& options, const std::string& value, std::string& error) {
    if (!IsDigits(value, 2) || std::stoi(value) > kMaxThreads) {
        error = ThreadsValueText(value);
        return false;
    }
    options.nThreads = std::stoi(value);
    return true;
}

bool ApplyLogFile(RunnerOptions& options, const std::string& value, std::string& error) {
    if (!RefuseEmptyFile("--log-file", value, error)) {
        return false;
    }
    options.strLogFile = value;
    return true;
}

bool ApplyNotify(RunnerOptions& options, const std::string& value, std::string& error) {
    const int nWord = ChoiceIndex("--notify", kNotifyWords, value, error);
    if (nWord < 0) {
        return false;
    }
    // The cast relies on kNotifyWords following the order of NotifyMode: "always" is at position 2
    // and becomes the mode with the value 2. A refused word has returned above and leaves both
    // members as they were.
    options.nNotify = static_cast<NotifyMode>(nWord);
    // A separate mark, because the mode alone cannot tell a default from the same word typed by
    // the user, and --plan refuses --notify only when it was typed.
    options.bNotifyGiven = 1;
    return true;
}

bool ApplySymlinks(RunnerOptions& options, const std::string& value, std::string& error) {
    // The index is stored before it is checked: "skip" stores 2, while an unknown word stores -1,
    // which IsGiven reads as not given.
    options.nSymlinkMode = ChoiceIndex("--symlinks", kSymlinkWords, value, error);
    return options.nSymlinkMode >= 0;
}

bool ApplyAsOf(RunnerOptions& options, const std::string& value, std::string& error) {
    // Minutes or seconds, never a colon without its seconds.
    if (!ParseLocalDateTime(value, options.tmAsOf) || value.size() == 17) {
        error = AsOfValueText(value);
        return false;
    }
    return true;
}

// IsGiven says what the rules have always seen of a value: a wait of 0 seconds is no wait, a
// time before 1970 no time.
constexpr RunnerOptionSpec kOptions[] = {
    {.strName = "NAME",
     .eKind = OptionKind::Operand,
     .strHelp = TR_NOOP("実行するバックアップ条件の名前 (同名の条件はすべて実行)"),
     .Apply = ApplyName,
     .IsGiven = [](const RunnerOptions& o) { return !o.listName.empty(); }},
    {.strName = "--all",
     .strHelp = TR_NOOP("すべてのバックアップ条件を実行"),
     .pFlag = &RunnerOptions::bAll},
    {.strName = "--group",
     .eKind = OptionKind::Value,
     .strValue = "GROUP",
     .strHelp = TR_NOOP("グループ GROUP のバックアップ条件を実行"),
     .bOnce = true,
     .Apply = ApplyGroup,
     .IsGiven = [](const RunnerOptions& o) { return o.bGroup != 0; }},
    {.strName = "--settings",
     .eKind = OptionKind::Value,
     .strValue = "FILE",
     .strHelp = TR_NOOP("設定ファイル (既定: Quillfen.ini)"),
     .Apply = ApplySettings,
     .IsGiven = [](const RunnerOptions& o) { return !o.strSettings.empty(); }},
    {.strName = "--plan",
     .strHelp = TR_NOOP("処理内容を表示するだけで、何も変更しない"),
     .pFlag = &RunnerOptions::bPlan},
    {.strName = "--log", .strHelp = TR_NOOP("実行後にログを表示"), .pFlag = &RunnerOptions::bLog},
    {.strName = "--quiet",
     .strHelp = TR_NOOP("進行状況と成功の結果を表示しない (エラーは標準エラーに表示)"),
     .pFlag = &RunnerOptions::bQuiet},
    {.strName = "--json",
     .strHelp = TR_NOOP("経過と結果を 1 行 1 つの JSON オブジェクトで標準出力に書く"),
     .pFlag = &RunnerOptions::bJson},
    {.strName = "--wait",
     .eKind = OptionKind::Value,
     .strValue = "SECONDS",
     .strHelp = TR_NOOP("設定ファイルが使用中なら最大 SECONDS 秒待つ"),
     .Apply = ApplyWait,
     .IsGiven = [](const RunnerOptions& o) { return o.nWait != 0; }},
    {.strName = "--threads",
     .eKind = OptionKind::Value,
     .strValue = "N",
     .strHelp = TR_NOOP("N 個のスレッドで実行 (0: コア数、最大 16; 1: 1 個ずつ順に)。\n"
                        "既定は設定ファイルの nThreads"),
     .Apply = ApplyThreads,
     .IsGiven = [](const RunnerOptions& o) { return o.nThreads >= 0; }},
    {.strName = "--log-file",
     .eKind = OptionKind::Value,
     .strValue = "FILE",
     .strHelp = TR_NOOP("実行のログを FILE に書く (既定: ログフォルダに実行ごとに 1 つ)"),
     .bOnce = true,
     .Apply = ApplyLogFile,
     .IsGiven = [](const RunnerOptions& o) { return !o.strLogFile.empty(); }},
    {.strName = "--no-log-file",
     .strHelp = TR_NOOP("ログファイルを書かない"),
     .pFlag = &RunnerOptions::bNoLogFile},
    {.strName = "--notify",
     .eKind = OptionKind::Value,
     .strValue = "WHEN",
     .strHelp = TR_NOOP("デスクトップに通知する: never しない, errors エラーや実行できない\n"
                        "とき (既定), always 毎回"),
     .choices = kNotifyWords,
     .Apply = ApplyNotify,
     .IsGiven = [](const RunnerOptions& o) { return o.bNotifyGiven != 0; }},
    {.strName = "--symlinks",
     .eKind = OptionKind::Value,
     .strValue = "MODE",
     .strHelp = TR_NOOP("シンボリックリンクの扱い: keep (リンクのまま。保存できない\n"
                        "バックアップ先では除く), follow (バックアップ元の中のリンク先を\n"
                        "コピー), skip (除く)。既定は設定ファイルの nSymlinkMode"),
     .choices = kSymlinkWords,
     .Apply = ApplySymlinks,
     .IsGiven = [](const RunnerOptions& o) { return o.nSymlinkMode >= 0; }},
    {.strName = "--yes",
     .strHelp = TR_NOOP("同期の確認に[はい]/[いいえ]で答える"),
     .pFlag = &RunnerOptions::bYes},
    {.strName = "--no", .bSameLine = true, .pFlag = &RunnerOptions::bNo},
    {.strName = "--accept-drive",
     .strHelp = TR_NOOP("バックアップ先のドライブが前回と異なるとき、そのドライブを\n"
                        "今後のバックアップ先として実行 (既定: その条件を実行しない)"),
     .pFlag = &RunnerOptions::bAcceptDrive},
    {.strName = "--restore",
     .strHelp = TR_NOOP("バックアップ先からバックアップ元へ復元"),
     .pFlag = &RunnerOptions::bRestore},
    {.strName = "--use-target",
     .strHelp = TR_NOOP("復元に対象ファイルを使う"),
     .pFlag = &RunnerOptions::bUseTarget},
    {.strName = "--use-exclude",
     .strHelp = TR_NOOP("復元に除外ファイルを使う"),
     .pFlag = &RunnerOptions::bUseExclude},
    {.strName = "--use-sync",
     .strHelp = TR_NOOP("復元で同期する"),
     .pFlag = &RunnerOptions::bUseSync},
    {.strName = "--verify",
     .strHelp = TR_NOOP("同じと判定されたファイルの内容をバックアップ先と比べる\n"
                        "(何も変更しない; 内容が異なるファイルはエラー)"),
     .pFlag = &RunnerOptions::bVerify},
    {.strName = "--repair",
     .strHelp = TR_NOOP("--verify で内容が異なったファイルをコピーし直す"),
     .pFlag = &RunnerOptions::bRepair},
    {.strName = "--size-change",
     .strHelp = TR_NOOP("サイズが異なるファイルも更新されたものとみなす"),
     .pFlag = &RunnerOptions::bSizeChange},
    {.strName = "--list",
     .strHelp = TR_NOOP("バックアップ条件の一覧を表示"),
     .pFlag = &RunnerOptions::bList},
    {.strName = "--keep-versions",
     .strHelp = TR_NOOP("この実行では、上書き・削除するファイルを以前の版として\n"
                        "保存する (設定に関わらず)"),
     .pFlag = &RunnerOptions::bKeepVersions},
    {.strName = "--as-of",
     .eKind = OptionKind::Value,
     .strValue = "DATE",
     .strHelp = TR_NOOP("--restore で、DATE (ローカル時刻) のバックアップを復元"),
     .Apply = ApplyAsOf,
     .IsGiven = [](const RunnerOptions& o) { return o.tmAsOf >= 0; }},
    {.strName = "--list-versions",
     .strHelp = TR_NOOP("条件の以前の版を保存した実行の日時と件数を表示"),
     .pFlag = &RunnerOptions::bListVersions},
    {.strName = "--help", .strAlias = "-h", .pFlag = &RunnerOptions::bHelp},
    {.strName = "--version", .pFlag = &RunnerOptions::bVersion},
};

// Checked from top to bottom, so the place of a rule is part of its meaning. --help and --version
// come first and end the checking, whatever else is wrong. --list stands before the rules about
// NAME, --all and --group, because it needs none of them: a plain "--list" satisfies Alone and
// never reaches AtLeastOne. With "--all --group G" AtLeastOne holds and AtMostOne gives the error.
// NAME stands for the operand and is one option however many names were typed.
constexpr RunnerOptionRule kRules[] = {
    {RuleKind::Overrides, "--help --version", "", ""},
    // Counted to the end, so that --help and --version still answer.
    {RuleKind::Once, "--settings", "", TR_NOOP("--settings は一度だけ指定できます")},
    {RuleKind::Alone, "--list", "--settings --keep-versions --as-of --list-versions",
     TR_NOOP("--list は --settings 以外のオプションと一緒に指定できません")},
    {RuleKind::Excludes, "--log-file", "--no-log-file",
     TR_NOOP("--log-file と --no-log-file は一緒に指定できません")},
    // A plan changes nothing and is watched: it writes no log file and never notifies.
    {RuleKind::Excludes, "--plan", "--log-file --notify",
     TR_NOOP("--log-file と --notify は --plan と一緒に指定できません")},
    {RuleKind::Requires, "--as-of", "--restore",
     TR_NOOP("--as-of は --restore と一緒に指定します")},
    {RuleKind::Excludes, "--keep-versions", "--restore",
     TR_NOOP("--keep-versions は --restore と一緒に指定できません")},
    {RuleKind::Excludes, "--list-versions",
     "--restore --plan --keep-versions --json --log --yes --no",
     TR_NOOP("--list-versions は --settings と名前以外のオプションと一緒に指定できません")},
    {RuleKind::Excludes, "--json", "--log", TR_NOOP("--json と --log は一緒に指定できません")},
    {RuleKind::Requires, "--repair", "--verify",
     TR_NOOP("--repair は --verify と一緒に指定します")},
    {RuleKind::Excludes, "--verify", "--plan --restore",
     TR_NOOP("--verify は --plan, --restore と一緒に指定できません")},
    {RuleKind::Excludes, "--yes", "--no", TR_NOOP("--yes と --no は一緒に指定できません")},
    {RuleKind::Requires, "--use-target --use-exclude --use-sync", "--restore",
     TR_NOOP("--use-target, --use-exclude, --use-sync は --restore と一緒に指定します")},
    {RuleKind::AtLeastOne, "NAME --all --group", "",
     TR_NOOP("実行するバックアップ条件の名前、--all または --group を指定してください")},
    {RuleKind::AtMostOne, "NAME --all --group", "",
     TR_NOOP("名前、--all、--group はどれか一つだけ指定できます")},
};

// "  --threads N       N 個の...": the name, its value and the options named with it, then the
// help, its further lines below it.
std::string UsageLine(std::span<const RunnerOptionSpec> rest) {
    // The span starts at the option to print and runs on to the end of the table, so the options
    // sharing its line can be found behind it. It must not be empty.
    const RunnerOptionSpec& spec = rest.front();
    std::string label = std::string(spec.strName);
    if (!spec.strValue.empty()) {
        label += " " + std::string(spec.strValue);
    }
    // Stops at the first option that wants its own line. "--yes" is followed by "--no" with
    // bSameLine, which gives "--yes, --no"; the value name and help of such a follower are not
    // printed.
    for (std::size_t i = 1; i < rest.size() && rest[i].bSameLine; ++i) {
        label += ", " + std::string(rest[i].strName);
    }
    // "  --threads N" is 13 characters long and gets 7 spaces, so its help starts after column 20.
    // A label of 18 characters still fits with 2 spaces; from 19 on the help is pushed to the
    // right instead of running into the name.
    std::string line = "  " + label;
    // At least two spaces between a long name and its help.
    line.append(line.size() + 2 <= kHelpColumn ? kHelpColumn - line.size() : 2, ' ');
    // Works byte by byte, which is fine for UTF-8: no byte of a multibyte character equals a line
    // break. The breaks are those of the translated text, so a translation sets its own.
    for (const char c : Tr(spec.strHelp)) {
        line += c;
        if (c == '\n') {
            line.append(kHelpColumn, ' ');
        }
    }
    return line + "\n";
}

} // namespace

// The tables have static storage, so the spans handed out here and below stay valid for the whole
// run.
std::span<const RunnerOptionSpec> RunnerOptionSpecs() {
    return kOptions;
}

std::span<const RunnerOptionRule> RunnerOptionRules() {
    return kRules;
}

// Exactly one way is needed per entry: without pFlag the entry must have IsGiven, or this calls a
// null pointer. The answer comes from the stored value, not from the arguments: "--wait 0" reads
// as not given, while "--threads 0" reads as given. It cannot tell how often an option was typed.
bool IsOptionGiven(const RunnerOptionSpec& spec, const RunnerOptions& options) {
    return spec.pFlag != nullptr ? options.*spec.pFlag != 0 : spec.IsGiven(options);
}

std::string RunnerUsage() {
    std::string usage = std::string(Tr(kUsageHead)) + "\n";
    const std::span<const RunnerOptionSpec> specs = kOptions;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Entries without help get no line of their own: --no already stands on the line of --yes,
        // and --help and --version are not listed at all.
        if (!specs[i].strHelp.empty()) {
            usage += UsageLine(specs.subspan(i));
        }
    }
    return usage + "\n" + std::string(Tr(kUsageTail));
}
