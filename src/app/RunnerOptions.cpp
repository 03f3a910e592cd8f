#include "app/RunnerOptions.h"

#include "engine/WorkPool.h"
#include "platform/DateTimeText.h"
#include "platform/MessageIds.h"
#include "platform/PrintableText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

std::string RunnerUsage() {
    return "使い方:\n"
           "  quillfen-run [--settings FILE] [--plan] [--log] [--quiet] [--json] [--yes | --no]\n"
           "               [--wait SECONDS] [--threads N] [--accept-drive]\n"
           "               [--log-file FILE | --no-log-file] [--notify WHEN] NAME...\n"
           "  quillfen-run [--settings FILE] [オプション] --all | --group GROUP\n"
           "  quillfen-run [--settings FILE] --restore [--use-target] [--use-exclude] "
           "[--use-sync] [--plan] NAME...\n"
           "  quillfen-run [--settings FILE] --restore --as-of \"YYYY-MM-DD HH:MM[:SS]\" NAME...\n"
           "  quillfen-run [--settings FILE] --list-versions NAME...\n"
           "  quillfen-run [--settings FILE] --verify [--repair] [オプション] NAME...\n"
           "  quillfen-run [--settings FILE] --list\n"
           "\n"
           "  NAME              実行するバックアップ条件の名前 (同名の条件はすべて実行)\n"
           "  --all             すべてのバックアップ条件を実行\n"
           "  --group GROUP     グループ GROUP のバックアップ条件を実行\n"
           "  --settings FILE   設定ファイル (既定: Quillfen.ini)\n"
           "  --plan            処理内容を表示するだけで、何も変更しない\n"
           "  --log             実行後にログを表示\n"
           "  --quiet           進行状況と成功の結果を表示しない (エラーは標準エラーに表示)\n"
           "  --json            経過と結果を 1 行 1 つの JSON オブジェクトで標準出力に書く\n"
           "  --wait SECONDS    設定ファイルが使用中なら最大 SECONDS 秒待つ\n"
           "  --threads N       N 個のスレッドで実行 (0: コア数、最大 16; 1: 1 個ずつ順に)。\n"
           "                    既定は設定ファイルの nThreads\n"
           "  --log-file FILE   実行のログを FILE に書く (既定: ログフォルダに実行ごとに 1 つ)\n"
           "  --no-log-file     ログファイルを書かない\n"
           "  --notify WHEN     デスクトップに通知する: never しない, errors エラーや実行できない\n"
           "                    とき (既定), always 毎回\n"
           "  --symlinks MODE   シンボリックリンクの扱い: keep (リンクのまま。保存できない\n"
           "                    バックアップ先では除く), follow (バックアップ元の中のリンク先を\n"
           "                    コピー), skip (除く)。既定は設定ファイルの nSymlinkMode\n"
           "  --yes, --no       同期の確認に[はい]/[いいえ]で答える\n"
           "  --accept-drive    バックアップ先のドライブが前回と異なるとき、そのドライブを\n"
           "                    今後のバックアップ先として実行 (既定: その条件を実行しない)\n"
           "  --restore         バックアップ先からバックアップ元へ復元\n"
           "  --use-target      復元に対象ファイルを使う\n"
           "  --use-exclude     復元に除外ファイルを使う\n"
           "  --use-sync        復元で同期する\n"
           "  --verify          同じと判定されたファイルの内容をバックアップ先と比べる\n"
           "                    (何も変更しない; 内容が異なるファイルはエラー)\n"
           "  --repair          --verify で内容が異なったファイルをコピーし直す\n"
           "  --size-change     サイズが異なるファイルも更新されたものとみなす\n"
           "  --list            バックアップ条件の一覧を表示\n"
           "  --keep-versions   この実行では、上書き・削除するファイルを以前の版として\n"
           "                    保存する (設定に関わらず)\n"
           "  --as-of DATE      --restore で、DATE (ローカル時刻) のバックアップを復元\n"
           "  --list-versions   条件の以前の版を保存した実行の日時と件数を表示\n"
           "\n"
           "名前やパスの制御文字と UTF-8 として正しくないバイトは \\n \\r \\t \\xHH "
           "の形で表示します。\n"
           "その形に読める \\ (後ろに n r t x \\ か表示できない文字が続くもの) は \\\\ "
           "と表示します。\n"
           "\n"
           "ログフォルダ: $XDG_STATE_HOME/quillfen/logs (既定: ~/.local/state/quillfen/logs)\n"
           "\n"
           "終了コード: 0 成功, 1 エラーあり, 2 使い方の誤り・実行できない, 3 中断,\n"
           "            4 設定ファイルが使用中 (Quillfen または別の quillfen-run)\n";
}

namespace {

// The mode of --symlinks, as the setting nSymlinkMode numbers it; -1 for another word.
int SymlinkModeOfName(std::string_view name) {
    constexpr std::string_view kNames[] = {"keep", "follow", "skip"};
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (name == kNames[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Options that take a value accept both "--opt VALUE" and "--opt=VALUE".
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
               std::string& value, bool& matched, std::string& error) {
    const std::string& arg = args[i];
    matched = false;
    if (arg == name) {
        matched = true;
        if (i + 1 >= args.size()) {
            error = std::string(name) + " には値が必要です";
            return false;
        }
        value = args[++i];
        return true;
    }
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
        matched = true;
        value = arg.substr(name.size() + 1);
    }
    return true;
}

bool ParseNotifyMode(std::string_view value, NotifyMode& mode) {
    static constexpr std::pair<std::string_view, NotifyMode> kModes[] = {
        {"never", NotifyMode::Never},
        {"errors", NotifyMode::Errors},
        {"always", NotifyMode::Always},
    };
    for (const auto& [name, named] : kModes) {
        if (value == name) {
            mode = named;
            return true;
        }
    }
    return false;
}

} // namespace

// A flat chain of option tests, one branch per option and its argument.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool ParseRunnerOptions(const std::vector<std::string>& args, RunnerOptions& options,
                        std::string& error) {
    options = RunnerOptions();
    int nSettings = 0;
    bool bOptionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (bOptionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.listName.push_back(arg);
            continue;
        }
        if (arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        bool matched = false;
        std::string value;
        if (!TakeValue(args, i, "--settings", value, matched, error)) {
            return false;
        }
        if (matched) {
            if (value.empty()) {
                error = "--settings に空のファイル名は指定できません";
                return false;
            }
            options.strSettings = value;
            ++nSettings;
            continue;
        }
        if (!TakeValue(args, i, "--group", value, matched, error)) {
            return false;
        }
        if (matched) {
            if (options.bGroup) {
                error = "--group は一度だけ指定できます";
                return false;
            }
            options.bGroup = 1;
            options.strGroup = value;
            continue;
        }
        if (!TakeValue(args, i, "--wait", value, matched, error)) {
            return false;
        }
        if (matched) {
            // Whole seconds, at most about 68 years; no sign, no spaces.
            const bool bDigits = !value.empty() && value.size() <= 9 &&
                                 value.find_first_not_of("0123456789") == std::string::npos;
            if (!bDigits) {
                error = "--wait には 0 以上の秒数を指定してください: " + value;
                return false;
            }
            options.nWait = std::stol(value);
            continue;
        }
        if (!TakeValue(args, i, "--threads", value, matched, error)) {
            return false;
        }
        if (matched) {
            const bool bDigits = !value.empty() && value.size() <= 2 &&
                                 value.find_first_not_of("0123456789") == std::string::npos;
            if (!bDigits || std::stoi(value) > kMaxThreads) {
                error = "--threads には 0 から " + std::to_string(kMaxThreads) +
                        " までのスレッド数を指定してください: " + value;
                return false;
            }
            options.nThreads = std::stoi(value);
            continue;
        }
        if (!TakeValue(args, i, "--log-file", value, matched, error)) {
            return false;
        }
        if (matched) {
            if (value.empty()) {
                error = "--log-file に空のファイル名は指定できません";
                return false;
            }
            if (!options.strLogFile.empty()) {
                error = "--log-file は一度だけ指定できます";
                return false;
            }
            options.strLogFile = value;
            continue;
        }
        if (!TakeValue(args, i, "--notify", value, matched, error)) {
            return false;
        }
        if (matched) {
            if (!ParseNotifyMode(value, options.nNotify)) {
                error = "--notify には never, errors, always のどれかを指定してください: " + value;
                return false;
            }
            options.bNotifyGiven = 1;
            continue;
        }
        if (!TakeValue(args, i, "--as-of", value, matched, error)) {
            return false;
        }
        if (matched) {
            if (!ParseLocalDateTime(value, options.tmAsOf) || value.size() == 17) {
                error = "--as-of には \"YYYY-MM-DD HH:MM\" または \"YYYY-MM-DD HH:MM:SS\" "
                        "の日時を指定してください: " +
                        value;
                return false;
            }
            continue;
        }
        if (!TakeValue(args, i, "--symlinks", value, matched, error)) {
            return false;
        }
        if (matched) {
            options.nSymlinkMode = SymlinkModeOfName(value);
            if (options.nSymlinkMode < 0) {
                error = "--symlinks には keep, follow, skip のどれかを指定してください: " + value;
                return false;
            }
            continue;
        }
        struct Flag {
            std::string_view name;
            int RunnerOptions::*member;
        };
        static constexpr Flag kFlags[] = {
            {"--plan", &RunnerOptions::bPlan},
            {"--log", &RunnerOptions::bLog},
            {"--quiet", &RunnerOptions::bQuiet},
            {"--json", &RunnerOptions::bJson},
            {"--yes", &RunnerOptions::bYes},
            {"--no", &RunnerOptions::bNo},
            {"--accept-drive", &RunnerOptions::bAcceptDrive},
            {"--all", &RunnerOptions::bAll},
            {"--list", &RunnerOptions::bList},
            {"--restore", &RunnerOptions::bRestore},
            {"--use-target", &RunnerOptions::bUseTarget},
            {"--use-exclude", &RunnerOptions::bUseExclude},
            {"--use-sync", &RunnerOptions::bUseSync},
            {"--verify", &RunnerOptions::bVerify},
            {"--repair", &RunnerOptions::bRepair},
            {"--size-change", &RunnerOptions::bSizeChange},
            {"--help", &RunnerOptions::bHelp},
            {"-h", &RunnerOptions::bHelp},
            {"--version", &RunnerOptions::bVersion},
            {"--no-log-file", &RunnerOptions::bNoLogFile},
            {"--keep-versions", &RunnerOptions::bKeepVersions},
            {"--list-versions", &RunnerOptions::bListVersions},
        };
        bool bKnown = false;
        for (const Flag& flag : kFlags) {
            if (arg == flag.name) {
                options.*flag.member = 1;
                bKnown = true;
                break;
            }
        }
        if (!bKnown) {
            error = "不明なオプションです: " + arg;
            return false;
        }
    }

    if (options.bHelp || options.bVersion) {
        return true;
    }
    if (nSettings > 1) {
        error = "--settings は一度だけ指定できます";
        return false;
    }
    if (options.bList && options.nSymlinkMode >= 0) {
        error = "--list は --settings 以外のオプションと一緒に指定できません";
        return false;
    }
    if (options.bList) {
        const bool bOther =
            options.bPlan || options.bLog || options.bQuiet || options.bYes || options.bNo ||
            options.bAll || options.bRestore || options.bUseTarget || options.bUseExclude ||
            options.bUseSync || options.bGroup || options.bJson || options.nWait != 0 ||
            options.nThreads >= 0 || options.bAcceptDrive || !options.listName.empty() ||
            !options.strLogFile.empty() || options.bNoLogFile || options.bNotifyGiven ||
            options.bVerify || options.bRepair || options.bSizeChange;
        if (bOther) {
            error = "--list は --settings 以外のオプションと一緒に指定できません";
            return false;
        }
        return true;
    }
    if (!options.strLogFile.empty() && options.bNoLogFile) {
        error = "--log-file と --no-log-file は一緒に指定できません";
        return false;
    }
    if (options.bPlan && (!options.strLogFile.empty() || options.bNotifyGiven)) {
        // A plan changes nothing and is watched: it writes no log file and never notifies.
        error = "--log-file と --notify は --plan と一緒に指定できません";
        return false;
    }
    if (options.tmAsOf >= 0 && !options.bRestore) {
        error = "--as-of は --restore と一緒に指定します";
        return false;
    }
    if (options.bKeepVersions && options.bRestore) {
        error = "--keep-versions は --restore と一緒に指定できません";
        return false;
    }
    if (options.bListVersions && (options.bRestore || options.bPlan || options.bKeepVersions ||
                                  options.bJson || options.bLog || options.bYes || options.bNo)) {
        error = "--list-versions は --settings と名前以外のオプションと一緒に指定できません";
        return false;
    }
    if (options.bJson && options.bLog) {
        error = "--json と --log は一緒に指定できません";
        return false;
    }
    if (options.bRepair && !options.bVerify) {
        error = "--repair は --verify と一緒に指定します";
        return false;
    }
    if (options.bVerify && (options.bPlan || options.bRestore)) {
        error = "--verify は --plan, --restore と一緒に指定できません";
        return false;
    }
    if (options.bYes && options.bNo) {
        error = "--yes と --no は一緒に指定できません";
        return false;
    }
    if (!options.bRestore && (options.bUseTarget || options.bUseExclude || options.bUseSync)) {
        error = "--use-target, --use-exclude, --use-sync は --restore と一緒に指定します";
        return false;
    }
    const int nSelections =
        (options.bAll ? 1 : 0) + (options.bGroup ? 1 : 0) + (options.listName.empty() ? 0 : 1);
    if (nSelections == 0) {
        error = "実行するバックアップ条件の名前、--all または --group を指定してください";
        return false;
    }
    if (nSelections > 1) {
        error = "名前、--all、--group はどれか一つだけ指定できます";
        return false;
    }
    return true;
}

// The ways of naming conditions (all, group, names) each with its own error text.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool SelectConditions(const CConditionList& listCondition,
                      const std::vector<std::string>& listGroup, const RunnerOptions& options,
                      std::vector<const BackupCondition*>& selected, std::string& error) {
    selected.clear();
    if (options.bAll) {
        for (const BackupCondition* condition : listCondition) {
            selected.push_back(condition);
        }
        return true;
    }
    if (options.bGroup) {
        // Entry 0 is "(すべて)", which no condition belongs to by number. Two groups may
        // share a name; the conditions of each run.
        std::set<int> groups;
        for (std::size_t k = 1; k < listGroup.size(); ++k) {
            if (listGroup[k] == options.strGroup) {
                groups.insert(static_cast<int>(k));
            }
        }
        if (groups.empty()) {
            error = "グループが見つかりません: " + options.strGroup;
            return false;
        }
        for (const BackupCondition* condition : listCondition) {
            if (groups.count(condition->nGroup) != 0) {
                selected.push_back(condition);
            }
        }
        return true;
    }
    // Names: each given name must match at least one condition; the conditions run in
    // settings order, each once, however the names are ordered or repeated.
    for (const std::string& name : options.listName) {
        bool bFound = false;
        for (const BackupCondition* condition : listCondition) {
            if (condition->strName == name) {
                bFound = true;
                break;
            }
        }
        if (!bFound) {
            error = "バックアップ条件が見つかりません: " + name;
            return false;
        }
    }
    const std::set<std::string> names(options.listName.begin(), options.listName.end());
    for (const BackupCondition* condition : listCondition) {
        if (names.count(condition->strName) != 0) {
            selected.push_back(condition);
        }
    }
    return true;
}

RestoreOptions RestoreOptionsFrom(const RunnerOptions& options) {
    RestoreOptions restore;
    restore.bUseTarget = options.bUseTarget;
    restore.bUseExclude = options.bUseExclude;
    restore.bUseSync = options.bUseSync;
    restore.tmAsOf = options.tmAsOf;
    return restore;
}

void AdjustForRestore(BackupCondition& copy, const RunnerOptions& options) {
    AdjustRestoreCopy(copy, RestoreOptionsFrom(options));
}

std::string FormatListLine(int index, const BackupCondition& condition,
                           const std::vector<std::string>& listGroup,
                           const std::string& strDateTime) {
    std::string strGroup;
    if (condition.nGroup > 0 && static_cast<std::size_t>(condition.nGroup) < listGroup.size()) {
        strGroup = listGroup[static_cast<std::size_t>(condition.nGroup)];
    }
    const std::string fields[] = {
        std::to_string(index),
        EscapeForPrint(condition.strName),
        EscapeForPrint(condition.strFrom),
        EscapeForPrint(condition.strTo),
        EscapeForPrint(condition.strTarget),
        EscapeForPrint(condition.strExclude),
        condition.bSubFolder ? "サブ" : "",
        condition.bSync ? "同期" : "",
        EscapeForPrint(strGroup),
        strDateTime,
    };
    std::string line;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) {
            line += '\t';
        }
        line += fields[i];
    }
    return line;
}

int ParseSyncAnswer(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    struct Answer {
        std::string_view text;
        int nAnswer;
    };
    static constexpr Answer kAnswers[] = {
        {"Y", IDYES},    {"YES", IDYES},       {"はい", IDYES},
        {"N", IDNO},     {"NO", IDNO},         {"いいえ", IDNO},
        {"C", IDCANCEL}, {"CANCEL", IDCANCEL}, {"キャンセル", IDCANCEL},
    };
    for (const Answer& answer : kAnswers) {
        if (Utf8::EqualNoCase(line, answer.text)) {
            return answer.nAnswer;
        }
    }
    return 0;
}
