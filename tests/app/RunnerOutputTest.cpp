#include "app/RunnerOutput.h"

#include "../support/TempFolder.h"
#include "platform/MessageIds.h"

#include <gtest/gtest.h>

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
