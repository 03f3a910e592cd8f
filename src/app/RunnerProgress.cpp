#include "app/RunnerProgress.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

std::string FormatBytes(std::int64_t nBytes) {
    if (nBytes < 1024) {
        return std::to_string(std::max<std::int64_t>(nBytes, 0)) + "B";
    }
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(nBytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded to one decimal it must stay below 1024, or "1024.0KiB" would show.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", value, kUnits[unit]);
    return text;
}

std::string FormatDuration(double fSeconds) {
    if (!(fSeconds >= 0)) {
        return "-:--:--";
    }
    if (fSeconds >= 100.0 * 3600.0) {
        return "99:59:59+";
    }
    const long nTotal = std::lround(fSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", nTotal / 3600, nTotal / 60 % 60,
                  nTotal % 60);
    return text;
}

namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string line;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!line.empty()) {
            line += "  ";
        }
        line += part;
    }
    return line;
}

// The numbers of the line, most telling first: done and total (bytes where the run counts
// them), the percentage, the rate, the time left, and the files after bytes.
std::vector<std::string> ProgressNumbers(const ProgressView& view) {
    std::vector<std::string> numbers;
    if (view.nFilesTotal <= 0) {
        return numbers;
    }
    const bool bBytes = view.nBytesTotal > 0;
    const std::int64_t nDone = bBytes ? view.nBytesDone : view.nFilesDone;
    const std::int64_t nTotal = bBytes ? view.nBytesTotal : view.nFilesTotal;
    const std::int64_t nClamped = std::clamp<std::int64_t>(nDone, 0, nTotal);
    // In floating point: a product of two 64-bit counts can overflow.
    const int nPercent =
        static_cast<int>(static_cast<double>(nClamped) * 100.0 / static_cast<double>(nTotal));
    const std::string files =
        std::to_string(view.nFilesDone) + "/" + std::to_string(view.nFilesTotal);
    numbers.push_back(bBytes ? FormatBytes(view.nBytesDone) + "/" + FormatBytes(nTotal) : files);
    numbers.push_back(std::to_string(nPercent) + "%");
    std::string rate;
    if (view.fRate >= 0) {
        rate = bBytes ? FormatBytes(static_cast<std::int64_t>(view.fRate)) + "/s"
                      : std::to_string(std::lround(view.fRate)) + "/s";
    } else {
        rate = "--/s";
    }
    numbers.push_back(rate);
    numbers.push_back(FormatDuration(view.fSecondsLeft));
    if (bBytes) {
        numbers.push_back("(" + files + ")");
    }
    return numbers;
}

// The name and the status in nRoom columns: the name is cut, by display width, down to a few
// characters; then the status text gives way, since the name tells more; then the name is cut
// further.
std::string ProgressHead(const ProgressView& view, int nRoom) {
    static constexpr int kMinName = 10;
    const int nName = Utf8::DisplayWidth(view.strName);
    const int nStatus = Utf8::DisplayWidth(view.strStatus);
    if (view.strName.empty()) {
        return Utf8::FitWidth(view.strStatus, std::max(nRoom, 0));
    }
    if (nRoom - nStatus - 2 >= std::min(nName, kMinName)) {
        return Utf8::FitWidth(view.strName, nRoom - nStatus - 2) + "  " + view.strStatus;
    }
    if (nRoom >= 1) {
        return Utf8::FitWidth(view.strName, nRoom);
    }
    return {};
}

} // namespace

std::string FormatProgressLine(const ProgressView& view, int nColumns) {
    if (nColumns <= 0) {
        return {};
    }
    std::vector<std::string> numbers = ProgressNumbers(view);
    // What a short line gives up first: the file count, the rate, the time left.
    static constexpr std::size_t kKeep = 2;
    std::string tail = Joined(numbers);
    while (numbers.size() > kKeep && Utf8::DisplayWidth(tail) > nColumns) {
        numbers.erase(numbers.size() == 5 ? numbers.end() - 1 : numbers.begin() + 2);
        tail = Joined(numbers);
    }
    const int nTail = Utf8::DisplayWidth(tail);
    const int nSep = tail.empty() ? 0 : 2;
    // Then the head gives way.
    const std::string head = ProgressHead(view, nColumns - nTail - nSep);
    return Utf8::FitWidth(Joined({head, tail}), nColumns);
}

void CRateMeter::Reset() {
    samples.clear();
}

void CRateMeter::Sample(std::chrono::steady_clock::time_point when, std::int64_t nDone) {
    samples.emplace_back(when, nDone);
    // A window of about five seconds: steady enough to read, quick to follow a change.
    while (samples.size() > 2 && when - samples.front().first > std::chrono::seconds(5)) {
        samples.pop_front();
    }
}

double CRateMeter::Rate() const {
    if (samples.size() < 2) {
        return -1;
    }
    const double fSeconds =
        std::chrono::duration<double>(samples.back().first - samples.front().first).count();
    // A tenth of a second is enough to show a first rate, as the line redraws that often.
    if (fSeconds < 0.09) {
        return -1;
    }
    return static_cast<double>(samples.back().second - samples.front().second) / fSeconds;
}

namespace {

constexpr std::chrono::milliseconds kMinInterval(100);

int TerminalColumns(int fd) {
    winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

CProgressLine::CProgressLine(int nFd, const std::atomic<std::int64_t>& nFiles,
                             const std::atomic<std::int64_t>& nBytes)
    : fd(nFd), nFilesDone(nFiles), nBytesDone(nBytes) {
    drawer = std::thread([this] { DrawLoop(); });
}

CProgressLine::~CProgressLine() {
    {
        std::lock_guard lock(mutex);
        bStop = true;
    }
    wake.notify_all();
    drawer.join();
    std::lock_guard lock(mutex);
    Clear();
}

void CProgressLine::SetCondition(const std::string& name) {
    std::lock_guard lock(mutex);
    view.strName = name;
}

void CProgressLine::SetPhase(const std::string& status, std::int64_t nFiles, std::int64_t nBytes) {
    std::lock_guard lock(mutex);
    view.strStatus = status;
    view.nFilesTotal = nFiles;
    view.nBytesTotal = nBytes;
    rate.Reset();
    // The phase starts from nothing done, so the first redraw can already tell a rate.
    rate.Sample(std::chrono::steady_clock::now(), 0);
    // At once when the line has rested long enough; otherwise at the next tick, so that a
    // run of many small conditions still redraws ten times a second at most.
    if (std::chrono::steady_clock::now() - lastDraw >= kMinInterval) {
        Draw();
    }
}

void CProgressLine::Pause() {
    std::lock_guard lock(mutex);
    bPaused = true;
    Clear();
}

void CProgressLine::Resume() {
    std::lock_guard lock(mutex);
    bPaused = false;
}

void CProgressLine::DrawLoop() {
    std::unique_lock lock(mutex);
    while (!bStop) {
        // Ten times a second at most, whatever else calls Draw.
        wake.wait_for(lock, kMinInterval);
        if (!bStop && std::chrono::steady_clock::now() - lastDraw >= kMinInterval) {
            Draw();
        }
    }
}

void CProgressLine::Draw() {
    if (bPaused || view.strStatus.empty()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    view.nFilesDone = nFilesDone.load(std::memory_order_relaxed);
    view.nBytesDone = nBytesDone.load(std::memory_order_relaxed);
    const bool bBytes = view.nBytesTotal > 0;
    const std::int64_t nDone = bBytes ? view.nBytesDone : view.nFilesDone;
    const std::int64_t nTotal = bBytes ? view.nBytesTotal : view.nFilesTotal;
    rate.Sample(now, nDone);
    view.fRate = rate.Rate();
    view.fSecondsLeft = -1;
    if (view.fRate > 0 && nTotal > 0) {
        view.fSecondsLeft =
            static_cast<double>(std::max<std::int64_t>(nTotal - nDone, 0)) / view.fRate;
    } else if (nTotal > 0 && nDone >= nTotal) {
        view.fSecondsLeft = 0;
    }
    // One column less than the terminal, so the cursor never wraps.
    const std::string line = FormatProgressLine(view, TerminalColumns(fd) - 1);
    Write("\r" + line + "\x1b[K");
    bShown = true;
    lastDraw = now;
}

void CProgressLine::Clear() {
    if (bShown) {
        Write("\r\x1b[K");
        bShown = false;
    }
}

void CProgressLine::Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}
