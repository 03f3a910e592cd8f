#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// What the progress line shows at one moment.
struct ProgressView {
    std::string strName;   // the condition being run
    std::string strStatus; // the phase's status text
    // The phase's counts; with nFilesTotal 0 the phase shows no counts (verifying).
    std::int64_t nFilesDone = 0;
    std::int64_t nFilesTotal = 0;
    std::int64_t nBytesDone = 0;
    std::int64_t nBytesTotal = 0; // 0 in the removal phase: files are counted alone
    double fRate = -1;            // bytes a second (files a second without bytes); < 0 unknown
    double fSecondsLeft = -1;     // < 0 unknown
};

// The line, at most nColumns wide on a terminal, in the form people know from rsync's
// progress display:
//   文書  更新データコピー中...  12.5MiB/40.0MiB  31%  8.2MiB/s  0:00:03  (3/10)
// Numbers come first when the width is short: the file count, the rate and the time left give
// way only when the name and the status text are gone. The name is cut by display width, down
// to ten columns; then the status text is dropped and the name cut further.
std::string FormatProgressLine(const ProgressView& view, int nColumns);

// "0B", "999B", "1.0KiB", "12.5MiB", ... (binary units, one decimal from KiB on).
std::string FormatBytes(std::int64_t nBytes);
// "0:00:07", "12:34:56"; past 99 hours "99:59:59+".
std::string FormatDuration(double fSeconds);

// The rate of a counter over the last few seconds, from samples taken as the line redraws.
class CRateMeter {
public:
    void Reset();
    void Sample(std::chrono::steady_clock::time_point when, std::int64_t nDone);
    // Units a second, or < 0 until two samples a little apart exist.
    double Rate() const;

private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> samples;
};

// Redraws one line on a terminal at most ten times a second from the run's counters. The
// worker only sets texts and totals; it never waits for the drawing.
class CProgressLine {
public:
    // nFiles and nBytes: the run's counters of the current phase, read as the line redraws.
    CProgressLine(int nFd, const std::atomic<std::int64_t>& nFiles,
                  const std::atomic<std::int64_t>& nBytes);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    void SetCondition(const std::string& name);
    // nFiles 0: a phase without counts (verifying). nBytes 0: files only (removal).
    void SetPhase(const std::string& status, std::int64_t nFiles, std::int64_t nBytes);
    // Stops drawing and clears the line, for a question or a message of the run.
    void Pause();
    void Resume();

private:
    void DrawLoop();
    void Draw();  // with the mutex held
    void Clear(); // with the mutex held
    void Write(const std::string& text);

    const int fd;
    const std::atomic<std::int64_t>& nFilesDone;
    const std::atomic<std::int64_t>& nBytesDone;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread drawer;
    ProgressView view;
    CRateMeter rate;
    std::chrono::steady_clock::time_point lastDraw;
    bool bStop = false;
    bool bPaused = false;
    bool bShown = false;
};
