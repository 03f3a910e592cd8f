#pragma once

// Runs of whole conditions whose destination's nature comes from a stand-in for the mounts,
// so that they run on any disk (DestPairingTest.cpp, DriveCheckTest.cpp).

#include "../support/FakeVolumes.h"
#include "EngineTestUtil.h"
#include "engine/LogTree.h"
#include "platform/MessageIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testutil {

constexpr std::int64_t kBase = 1700000000; // an even second
constexpr std::int64_t kSecond = 10000000;

class DestRunFixture : public ::testing::Test {
protected:
    TempDir dir;
    RunState state;
    RecordingChannel channel;
    FakeVolumes volumes;

    void SetUp() override { state.context.pVolumes = &volumes; }

    BackupCondition& AddCondition(bool bSync = true) {
        BackupCondition c;
        c.strName = "usb";
        c.strFrom = dir / "src";
        c.strTo = dir / "dst";
        c.bSync = bSync;
        c.bSubFolder = 1;
        return *state.lists.Add(c);
    }
    unsigned Run(int nMode = RUN_MODE_NORMAL) {
        state.nRunMode = nMode;
        state.Start();
        return BackupThreadProc(state, channel);
    }
    // A fresh run of the same conditions, as the next start of the program makes it.
    void NextRun() {
        std::vector<BackupCondition> conditions;
        for (const auto& c : state.lists.listRunCondition) {
            conditions.push_back(*c);
        }
        FreeRunLists(state.lists);
        for (const BackupCondition& c : conditions) {
            state.lists.Add(c);
        }
    }
    std::string Log() const { return FormatLogTree(BuildLogTree(state.lists, 0, false)); }
    std::vector<RunFailure> Failures() const { return CollectFailures(state.lists); }
};

} // namespace testutil
