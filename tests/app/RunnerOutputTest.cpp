#include "app/RunnerOutput.h"

#include "../support/TempFolder.h"
#include "app/RunnerJson.h"
#include "engine/RunNotes.h"
#include "platform/FsProbe.h"
#include "platform/MessageIds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// The runner's output, with an abort raised as the first condition starts when asked to.
class AbortingOutput : public IRunObserver {
public:
    AbortingOutput(CRunnerOutput& output, CRunController& controller, bool bAbort)
        : out(output), run(controller), bAbortAtBegin(bAbort) {}
    void OnBegin(int nIndex) override {
        out.OnBegin(nIndex);
        if (bAbortAtBegin) {
            run.Abort();
        }
    }
    void OnVerify(bool bSyncPhase) override { out.OnVerify(bSyncPhase); }
    void OnProcess(bool bSyncPhase, std::int64_t nUnits) override {
        out.OnProcess(bSyncPhase, nUnits);
    }
    int OnAskSync(int nIndex) override { return out.OnAskSync(nIndex); }

private:
    CRunnerOutput& out;
    CRunController& run;
    bool bAbortAtBegin;
};

} // namespace

// A condition whose source is missing or empty ends the run with one error, unless an abort
// came as it started: the abort wins, with "中断" and its own exit code.
TEST(RunnerOutputTest, AnAbortAtTheStartOfAConditionWithoutSourceWins) {
    const struct {
        bool bAbort;
        const char* source;
        const char* status;
        int nExit;
    } cases[] = {
        {false, "missing", "終了(エラー: 1)\n", EXIT_ERRORS},
        {false, "empty", "終了(エラー: 1)\n", EXIT_ERRORS},
        {true, "missing", "中断\n", EXIT_ABORTED},
        {true, "empty", "中断\n", EXIT_ABORTED},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        std::filesystem::create_directories(temp.Path("empty"));
        CSettings settings;
        BackupCondition condition;
        condition.strName = "空";
        condition.strFrom = temp.Path(c.source);
        condition.strTo = temp.Path("dst");
        BackupCondition* record = settings.listCondition.AddTail(condition);

        const RunnerOptions options;
        CRunController controller;
        CRunnerOutput output(options, controller);
        AbortingOutput observer(output, controller, c.bAbort);
        controller.SetObserver(&observer);
        ASSERT_TRUE(controller.BuildRunList({record}));
        controller.Prepare(settings);
        const unsigned nResult = controller.RunWorker();
        output.StopProgress();
        testing::internal::CaptureStdout();
        const int nExit = output.Finish(nResult, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.status) << c.source;
        EXPECT_EQ(nExit, c.nExit) << c.source;
        EXPECT_EQ(record->tmLast != 0, !c.bAbort) << c.source;
    }
}

namespace {

// What a reporter wrote, one JSON object a line.
std::vector<nlohmann::json> ReadEvents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    std::vector<nlohmann::json> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

} // namespace

// Each kind of failure names the path of the side that failed, with both places of the entry,
// the side and the code; the end of the condition always says whether it was complete.
TEST(RunnerOutputTest, JsonFailuresNameTheSideThatFailedWithTheirCodes) {
    BackupCondition condition;
    condition.strName = "条件";
    condition.strFrom = "/s";
    condition.strTo = "/d";
    CFolderTree source;
    source.strPath = "/s";
    source.AddEntry("refused");
    source.AddEntry("unreadable");
    source.AddEntry("plain");
    source.AddEntry("sub", true);
    for (int i = 0; i < 3; ++i) {
        source.listEntry[static_cast<std::size_t>(i)].nFlags = FE_COPY | FE_COPY_FAILED;
    }
    source.listEntry[3].pSubTree->nWork = TREE_NOT_FOLDER;
    source.nWork = 32;
    CFolderTree dest;
    dest.strPath = "/d";
    dest.AddEntry("old").nFlags = FE_DELETE | FE_DELETE_FAILED;
    dest.AddEntry("locked", true).pSubTree->bUnreadable = true;
    dest.bFlushFailed = true;
    CRunNotes notes;
    const auto system = [](int code, FailSide side) {
        return ReasonOf(FsResult::Error(code, "x"), side);
    };
    notes.SetReason(&source.listEntry[0], system(EACCES, FailSide::Dest));
    notes.SetReason(&source.listEntry[1], system(EACCES, FailSide::Source));
    notes.SetReason(&source.listEntry[2], "ほかの理由"); // no side, no code
    notes.SetReason(source.listEntry[3].pSubTree.get(), system(ENOTDIR, FailSide::Dest));
    notes.SetReason(&dest.listEntry[0], system(EPERM, FailSide::Dest));
    // The scan does not know its side: the tree it read tells.
    notes.SetReason(dest.listEntry[1].pSubTree.get(), system(EACCES, FailSide::Unknown));
    notes.SetReason(&dest, system(EIO, FailSide::Dest));

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    CJsonReporter json(file);
    json.ConditionEnd(0, condition, source, dest, 7, false, notes, true);
    json.ConditionEnd(0, condition, source, dest, 0, false, notes, false);
    const std::vector<nlohmann::json> events = ReadEvents(file);
    std::fclose(file);

    struct Expected {
        const char* action;
        const char* source;
        const char* dest;
        const char* side;
        const char* code; // null: none
        int nErrno;       // whose text the message is; 0: the program's own
    };
    const std::map<std::string, Expected> expected = {
        {"/d/locked", {"read", "/s/locked", "/d/locked", "dest", "EACCES", EACCES}},
        {"/d/old", {"remove", "/s/old", "/d/old", "dest", "EPERM", EPERM}},
        {"/d/refused", {"copy", "/s/refused", "/d/refused", "dest", "EACCES", EACCES}},
        {"/s/unreadable", {"copy", "/s/unreadable", "/d/unreadable", "source", "EACCES", EACCES}},
        {"/s/plain", {"copy", "/s/plain", "/d/plain", "source", nullptr, 0}},
        {"/d/sub", {"mkdir", "/s/sub", "/d/sub", "dest", "ENOTDIR", ENOTDIR}},
        {"/d", {"flush", "/s", "/d", "dest", "EIO", EIO}},
    };
    ASSERT_EQ(events.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const nlohmann::json& event = events[i];
        ASSERT_EQ(event["event"], "failed") << event;
        const auto it = expected.find(event.value("path", ""));
        ASSERT_NE(it, expected.end()) << event;
        const Expected& e = it->second;
        EXPECT_EQ(event["action"], e.action) << event;
        EXPECT_EQ(event["source"], e.source) << event;
        EXPECT_EQ(event["dest"], e.dest) << event;
        EXPECT_EQ(event["side"], e.side) << event;
        if (e.code != nullptr) {
            EXPECT_EQ(event["code"], e.code) << event;
            EXPECT_EQ(event["message"], SystemErrorText(e.nErrno)) << event;
        } else {
            EXPECT_FALSE(event.contains("code")) << event;
            EXPECT_EQ(event["message"], "ほかの理由");
        }
    }
    EXPECT_EQ(events[expected.size()]["event"], "condition_end");
    EXPECT_EQ(events[expected.size()]["complete"], true);
    // A condition without errors lists no failure, and its end says it was cut short.
    EXPECT_EQ(events[expected.size() + 1]["event"], "condition_end");
    EXPECT_EQ(events[expected.size() + 1]["complete"], false);
}
