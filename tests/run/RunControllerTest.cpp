#include "run/RunController.h"

#include "../support/FakeVolumes.h"
#include "../support/TempFolder.h"
#include "engine/DriveCheck.h"
#include "platform/MessageIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kNow = 1893456000;

// Writes down every event as one line, and answers the question as told.
class RecordingObserver : public IRunObserver {
public:
    std::vector<std::string> events;
    std::vector<int> answers; // taken in order; IDYES when used up
    std::function<void(const std::string&)> onEvent;

    void OnBegin(int nIndex) override { Add("begin " + std::to_string(nIndex)); }
    void OnVerify(bool bSyncPhase) override { Add(bSyncPhase ? "verify sync" : "verify update"); }
    void OnProcess(bool bSyncPhase, std::int64_t nUnits) override {
        Add(std::string(bSyncPhase ? "process sync " : "process update ") + std::to_string(nUnits));
    }
    int OnAskSync(int nIndex) override {
        Add("ask " + std::to_string(nIndex));
        if (answers.empty()) {
            return IDYES;
        }
        const int nAnswer = answers.front();
        answers.erase(answers.begin());
        return nAnswer;
    }
    void OnEnd(int nIndex) override { Add("end " + std::to_string(nIndex)); }
    void OnDone(int nErrorCount) override { Add("done " + std::to_string(nErrorCount)); }
    int nDriveAnswer = IDNO;
    int OnAskDrive(int nIndex, const VolumeLookup& found) override {
        Add("ask drive " + std::to_string(nIndex) + " " + found.strLabel);
        return nDriveAnswer;
    }

private:
    void Add(const std::string& event) {
        events.push_back(event);
        if (onEvent) {
            onEvent(event);
        }
    }
};

class RunControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller.SetObserver(&observer);
        controller.SetClock([] { return kNow; });
    }

    // A record of the settings from temp/from to temp/to.
    BackupCondition* Record(const std::string& name, const std::string& from, const std::string& to,
                            int bSync = 0) {
        BackupCondition c;
        c.strName = name;
        c.strFrom = temp.Path(from);
        c.strTo = temp.Path(to);
        c.strTarget = "*.txt";
        c.bSync = bSync;
        c.bSubFolder = 1;
        return settings.listCondition.AddTail(c);
    }
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TempFolder::WriteText(path, text);
    }
    unsigned Run(const std::vector<BackupCondition*>& records, int nMode,
                 const RestoreOptions* pRestore = nullptr) {
        EXPECT_TRUE(controller.BuildRunList(records, pRestore));
        controller.SetRunMode(nMode);
        controller.Prepare(settings);
        return controller.RunWorker();
    }

    TempFolder temp;
    CSettings settings;
    RecordingObserver observer;
    CRunController controller;
};

} // namespace

// The worker's messages come out as typed events in their order, the records that reached
// their end are stamped by the controller's clock, and only those.
TEST_F(RunControllerTest, EventsOfANormalRunAndTheStamps) {
    Write(temp.Path("src1/a.txt"), std::string(2048, 'a'));
    BackupCondition* first = Record("一", "src1", "dst1");
    BackupCondition* second = Record("二", "missing", "dst2");
    BackupCondition* other = Record("三", "src1", "dst3");
    EXPECT_EQ(Run({first, second}, RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"begin 0", "verify update", "process update 10", "end 0",
                                        "begin 1", "verify update", "end 1", "done 1"}));
    EXPECT_EQ(first->tmLast, kNow);
    EXPECT_EQ(second->tmLast, kNow); // ended with its error, stamped all the same
    EXPECT_EQ(other->tmLast, 0);
    EXPECT_EQ(controller.GetEndTimes(), (std::vector<std::int64_t>{kNow, kNow}));
    EXPECT_EQ(controller.GetRunIndex(), 1);
    EXPECT_TRUE(controller.IsDone());
    EXPECT_EQ(TempFolder::ReadText(temp.Path("dst1/a.txt")), std::string(2048, 'a'));
    // The run copies are the controller's; the records keep their own texts.
    first->strName = "changed";
    EXPECT_EQ(controller.GetRunLists().listRunCondition[0]->strName, "一");

    const std::string log = FormatLogTree(controller.GetLogTree(0, false));
    EXPECT_EQ(log.rfind("一 - 成功\n", 0), 0u) << log;
    EXPECT_NE(log.find("二 - エラー: 1"), std::string::npos) << log;
}

// Prepare copies the options of the settings into the run state and opens it afresh.
TEST_F(RunControllerTest, PrepareCopiesTheOptionsAndResetsTheRun) {
    RunState& state = controller.GetRunState();
    for (const int bOn : {1, 0}) {
        settings.bTrushSync = bOn;
        settings.bTrushRenew = 1 - bOn;
        settings.bSyncWarn = bOn;
        state.nErrorCount.store(5);
        state.nProgress.store(7);
        controller.Abort();
        controller.Prepare(settings);
        EXPECT_EQ(state.context.bTrushSync, bOn);
        EXPECT_EQ(state.context.bTrushRenew, 1 - bOn);
        EXPECT_EQ(state.bRunSyncWarn, bOn);
        EXPECT_EQ(state.nErrorCount.load(), 0);
        EXPECT_EQ(state.nProgress.load(), 0);
        EXPECT_FALSE(controller.IsAborted());
        EXPECT_EQ(controller.GetRunIndex(), -1);
        EXPECT_FALSE(controller.IsDone());
    }
}

// A plan stamps too but never asks or processes; a restore exchanges the folders of its
// copies, keeps only the chosen settings, and stamps nothing.
TEST_F(RunControllerTest, PlanAndRestore) {
    Write(temp.Path("src/a.txt"), "a");
    BackupCondition* record = Record("計画", "src", "dst", 1);
    EXPECT_EQ(Run({record}, RUN_MODE_PLAN), 0u);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"begin 0", "verify sync", "end 0", "done 0"}));
    EXPECT_EQ(record->tmLast, kNow);
    EXPECT_FALSE(std::filesystem::exists(temp.Path("dst")));
    EXPECT_FALSE(controller.IsRestore());

    record->tmLast = 0;
    observer.events.clear();
    const RestoreOptions restore{1, 0, 0};
    EXPECT_EQ(Run({record}, RUN_MODE_NORMAL, &restore), 0u);
    const BackupCondition& copy = *controller.GetRunLists().listRunCondition.at(0);
    EXPECT_EQ(copy.strFrom, temp.Path("dst"));
    EXPECT_EQ(copy.strTo, temp.Path("src"));
    EXPECT_EQ(copy.strTarget, "*.txt");
    EXPECT_EQ(copy.bSync, 0);
    EXPECT_TRUE(controller.IsRestore());
    EXPECT_EQ(record->tmLast, 0);
    EXPECT_EQ(record->strFrom, temp.Path("src"));
    // The missing backup is one error, and the run ends.
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"begin 0", "verify update", "end 0", "done 1"}));
}

// The mass-removal question goes to the observer with the condition at hand; a cancel stops
// the worker without the end of the condition or of the run, and is remembered.
TEST_F(RunControllerTest, SyncQuestionAnswers) {
    const struct {
        int nAnswer;
        unsigned nResult;
        bool bRemoved;
        const char* last;
    } cases[] = {
        {IDYES, 0, true, "done 0"},
        {IDNO, 0, false, "done 3"},
        {IDCANCEL, 1, false, "ask 1"},
    };
    settings.bSyncWarn = 1;
    for (const auto& c : cases) {
        std::filesystem::remove_all(temp.Path("src"));
        std::filesystem::remove_all(temp.Path("dst"));
        Write(temp.Path("src/keep.txt"), "k");
        for (const char* name : {"x.txt", "y.txt", "z.txt"}) {
            Write(temp.Path(std::string("dst/") + name), name);
        }
        settings.listCondition.RemoveAll();
        BackupCondition* quiet = Record("静", "src", "dst-quiet");
        BackupCondition* sync = Record("同期", "src", "dst", 1);
        observer.events.clear();
        observer.answers = {c.nAnswer};
        EXPECT_EQ(Run({quiet, sync}, RUN_MODE_NORMAL), c.nResult) << c.nAnswer;
        EXPECT_EQ(observer.events.back(), c.last) << c.nAnswer;
        EXPECT_EQ(!std::filesystem::exists(temp.Path("dst/x.txt")), c.bRemoved) << c.nAnswer;
        EXPECT_EQ(controller.IsCancelled(), c.nAnswer == IDCANCEL) << c.nAnswer;
        EXPECT_EQ(sync->tmLast, c.nAnswer == IDCANCEL ? 0 : kNow) << c.nAnswer;
        EXPECT_EQ(quiet->tmLast, kNow) << c.nAnswer;
    }
}

// The question about another drive reaches the observer with that drive; Yes stamps the new
// drive into the record, No keeps the old one and runs nothing of that condition.
TEST_F(RunControllerTest, DriveQuestionAnswers) {
    FakeVolumes volumes;
    volumes.strIdentity = "UUID=BBBB-0002|fuseblk /dev/loop0";
    volumes.strLabel = "NEWSTICK";
    controller.GetRunState().context.pVolumes = &volumes;
    Write(temp.Path("src/a.txt"), "a");
    std::filesystem::create_directories(temp.Path("dst"));
    for (const int nAnswer : {IDNO, IDYES}) {
        settings.listCondition.RemoveAll();
        BackupCondition* record = Record("USB", "src", "dst");
        const std::string oldKey = MakeDriveKey("UUID=AAAA-0001", record->strTo);
        record->strToDrive = oldKey;
        observer.events.clear();
        observer.nDriveAnswer = nAnswer;
        EXPECT_EQ(Run({record}, RUN_MODE_NORMAL), 0u);
        EXPECT_EQ(observer.events.at(1), "ask drive 0 NEWSTICK");
        EXPECT_EQ(observer.events.back(), nAnswer == IDYES ? "done 0" : "done 1");
        EXPECT_EQ(std::filesystem::exists(temp.Path("dst/a.txt")), nAnswer == IDYES);
        EXPECT_EQ(record->strToDrive,
                  nAnswer == IDYES ? MakeDriveKey(volumes.strIdentity, record->strTo) : oldKey);
    }
    controller.GetRunState().context.pVolumes = nullptr;
}

// An abort raised as a condition starts wins, also when the source is missing or empty: no
// end of the condition, no end of the run, no stamp, and the run counts as aborted.
TEST_F(RunControllerTest, AbortAtTheStartOfAConditionWithoutSource) {
    std::filesystem::create_directories(temp.Path("empty"));
    for (const char* from : {"missing", "empty"}) {
        settings.listCondition.RemoveAll();
        BackupCondition* record = Record("空", from, "dst");
        observer.events.clear();
        observer.onEvent = [this](const std::string& event) {
            if (event == "begin 0") {
                controller.Abort();
            }
        };
        EXPECT_EQ(Run({record}, RUN_MODE_NORMAL), 1u) << from;
        EXPECT_EQ(observer.events, (std::vector<std::string>{"begin 0", "verify update"})) << from;
        EXPECT_TRUE(controller.IsAborted()) << from;
        EXPECT_FALSE(controller.IsDone()) << from;
        EXPECT_EQ(record->tmLast, 0) << from;
        EXPECT_EQ(controller.GetEndTimes(), std::vector<std::int64_t>{0}) << from;
        EXPECT_EQ(controller.GetRunState().nErrorCount.load(), 0) << from;
        EXPECT_FALSE(std::filesystem::exists(temp.Path("dst"))) << from;
        const std::string log = FormatLogTree(controller.GetLogTree(0, true));
        EXPECT_EQ(log.compare(log.size() - 7, 7, "中断\n"), 0) << log;
    }
}

// On a thread of its own the worker runs once at a time; its end is reported with its serial
// number on its own thread, and waiting for it joins it.
TEST_F(RunControllerTest, WorkerOnItsOwnThread) {
    Write(temp.Path("src/a.txt"), "a");
    BackupCondition* record = Record("一", "src", "dst");
    ASSERT_TRUE(controller.BuildRunList({record}));

    // Holds the worker in its first message until released.
    class HeldChannel : public IRunChannel {
    public:
        explicit HeldChannel(CRunController& owner) : controller(owner) {}
        long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
            std::unique_lock lock(mutex);
            bWaiting = true;
            waiting.notify_all();
            released.wait(lock, [this] { return bReleased; });
            return controller.OnRunMessage(msg, wParam, lParam);
        }
        CRunController& controller;
        std::mutex mutex;
        std::condition_variable waiting;
        std::condition_variable released;
        bool bWaiting = false;
        bool bReleased = false;
    } channel(controller);

    std::atomic<std::uint64_t> nEnded{0};
    std::atomic<bool> bOnWorkerThread{false};
    const auto caller = std::this_thread::get_id();
    controller.Prepare(settings);
    const std::uint64_t nFirst = controller.StartWorker(channel, [&](std::uint64_t nSerial) {
        bOnWorkerThread = std::this_thread::get_id() != caller;
        nEnded = nSerial;
    });
    ASSERT_NE(nFirst, 0u);
    {
        std::unique_lock lock(channel.mutex);
        channel.waiting.wait(lock, [&] { return channel.bWaiting; });
    }
    EXPECT_TRUE(controller.IsWorkerRunning());
    EXPECT_EQ(controller.StartWorker(channel, {}), 0u);
    EXPECT_FALSE(controller.WaitForWorker(20));
    {
        std::lock_guard lock(channel.mutex);
        channel.bReleased = true;
    }
    channel.released.notify_all();
    ASSERT_TRUE(controller.WaitForWorker(20000));
    EXPECT_FALSE(controller.IsWorkerRunning());
    EXPECT_EQ(nEnded.load(), nFirst);
    EXPECT_TRUE(bOnWorkerThread.load());
    EXPECT_TRUE(controller.IsDone());
    EXPECT_EQ(record->tmLast, kNow);

    // The next worker has a new number; an ignored end is not reported.
    controller.Prepare(settings);
    const std::uint64_t nSecond =
        controller.StartWorker(channel, [&](std::uint64_t nSerial) { nEnded = nSerial; });
    EXPECT_NE(nSecond, nFirst);
    controller.IgnoreWorkerEnd();
    ASSERT_TRUE(controller.WaitForWorker(20000));
    EXPECT_EQ(nEnded.load(), nFirst);
}
