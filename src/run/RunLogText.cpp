/*
 * Builds the text that describes one finished run: a header about the program and its settings,
 * the errors, then the log tree. FormatRunLog appends these parts in a fixed order and hands the
 * whole text to CapText last, so a log that is too long loses its end and keeps its header.
 * RunErrorLines prepares error lines from a run's lists.
 */
#include "run/RunLogText.h"
#include "platform/Translation.h"

#include "engine/LogTree.h"
#include "platform/DateTimeText.h"
#include "platform/PrintableText.h"

#include <algorithm>

// Gives an empty string when the moment cannot be converted to local time, so the line in the log
// then holds only its label.
std::string FormatLogTime(std::int64_t tmWhen) {
    std::tm local{};
    if (!ToLocalTime(tmWhen, local)) {
        return {};
    }
    return FormatTm("%Y-%m-%d %H:%M:%S %z", local);
}

namespace {

// Cuts text at a line end so that it and the closing note fit in nMaxBytes.
void CapText(std::string& text, std::size_t nMaxBytes) {
    if (text.size() <= nMaxBytes) {
        return;
    }
    constexpr std::size_t kNoteRoom = 200;
    std::size_t cut = nMaxBytes > kNoteRoom ? nMaxBytes - kNoteRoom : 0;
    // Searching from cut - 1 keeps that line's '\n' inside the limit. With nMaxBytes 1000, cut is
    // 800; a last '\n' at 750 makes it 751. The zero case is split off because cut - 1 would wrap
    // round and search the whole text.
    const std::size_t lineEnd = cut == 0 ? std::string::npos : text.rfind('\n', cut - 1);
    cut = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    // Counts line ends, which equals lines because FormatRunLog ends each part with '\n'. It has
    // to run before resize() drops them.
    const auto nLeftOut =
        std::count(text.begin() + static_cast<std::ptrdiff_t>(cut), text.end(), '\n');
    text.resize(cut);
    text += FormatText(Tr("(ログが長すぎるため、残りの %1 行を省略しました)"),
                       {std::to_string(nLeftOut)}) +
            "\n";
}

} // namespace

std::string FormatRunLog(const RunLogRecord& record, std::size_t nMaxBytes) {
    std::string text = record.strProgram + " " + QUILLFEN_VERSION + "\n";
    text += Tr("開始: ") + FormatLogTime(record.tmStart) + "\n";
    text += Tr("終了: ") + FormatLogTime(record.tmEnd) + "\n";
    text += Tr("設定ファイル: ") + EscapeForPrint(record.strSettingsPath) + "\n";
    if (!record.listArgument.empty()) {
        text += Tr("コマンドライン:");
        for (const std::string& argument : record.listArgument) {
            text += " " + EscapeForPrint(argument);
        }
        text += "\n";
    }
    text += Tr("結果: ") + EscapeForPrint(record.strStatus) + "\n";
    text += Tr("終了コード: ") + std::to_string(record.nExit) + "\n";
    if (!record.listError.empty()) {
        text += Tr("\nエラー:\n");
        for (const std::string& line : record.listError) {
            text += "  " + EscapeForPrint(line) + "\n";
        }
    }
    if (!record.strTree.empty()) {
        text += "\n" + record.strTree;
        if (text.back() != '\n') {
            text += '\n';
        }
    }
    CapText(text, nMaxBytes);
    return text;
}

std::vector<std::string> RunErrorLines(const CRunLists& lists) {
    // Refusals come first; the failures are appended behind them.
    std::vector<std::string> lines = RunRefusals(lists);
    for (const RunFailure& failure : CollectFailures(lists)) {
        lines.push_back(failure.strPath + ": " + failure.strReason);
    }
    return lines;
}
