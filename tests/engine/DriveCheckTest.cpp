// The drive check: a destination that is not on the drive it was backed up to is refused, or
// taken only when the owner says so; the drive is remembered bound to its destination.

#include "engine/DriveCheck.h"

#include "DestRunFixture.h"

using namespace testutil;

namespace {

class DriveCheckTest : public DestRunFixture {};

TEST(DriveKeyTest, TheDriveKeyHoldsOnlyForItsOwnPath) {
    const std::string key = MakeDriveKey("UUID=1234-ABCD", "/media/usb/backup");
    EXPECT_EQ(DriveOfKey(key, "/media/usb/backup"), "UUID=1234-ABCD");
    EXPECT_EQ(DriveOfKey(key, "/media/usb/other"), "");
    EXPECT_EQ(DriveOfKey(key, "/media/usb/backup/"), "");
    EXPECT_EQ(DriveOfKey("", "/media/usb/backup"), "");
    EXPECT_EQ(DriveOfKey("|/media/usb/backup", "/media/usb/backup"), "");
    // A path with "|" in it is fine: an identity holds one only between its UUID form and
    // its device form, and a device form never starts with "/".
    EXPECT_EQ(DriveOfKey(MakeDriveKey("fuse.sshfs u@h:/x", "/mnt/a|b"), "/mnt/a|b"),
              "fuse.sshfs u@h:/x");
    const std::string both = "UUID=1234-ABCD|fuseblk /dev/loop0";
    EXPECT_EQ(DriveOfKey(MakeDriveKey(both, "/media/usb/backup"), "/media/usb/backup"), both);
    EXPECT_EQ(DriveOfKey(MakeDriveKey(both, "/mnt/a|b"), "/mnt/a|b"), both);
    EXPECT_EQ(DriveOfKey(MakeDriveKey(both, "/mnt/a|b"), "b"), "");
    EXPECT_EQ(DriveOfKey(MakeDriveKey("UUID=1234-ABCD", "/mnt/a|/b"), "/b"), "");
    EXPECT_EQ(DriveOfKey(MakeDriveKey("ext4 /dev/sda1", "/mnt/a|/b"), "/b"), "");
}

TEST_F(DriveCheckTest, AMissingDriveIsOneErrorAndWritesNothing) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    BackupCondition& c = AddCondition();
    ASSERT_EQ(Run(), 0u);
    // The first run remembers the drive, bound to the destination.
    EXPECT_EQ(c.strToDrive, MakeDriveKey(volumes.strIdentity, c.strTo));
    // Each run after this one works on fresh copies: c goes with the first run's lists.
    const std::string strTo = c.strTo;

    constexpr const char* kGone = "バックアップ先のドライブが見つかりません: ";
    constexpr const char* kOther = "バックアップ先のドライブが前回と異なります: ";
    struct Case {
        const char* what;
        bool bDestThere;      // the destination folder exists (on the other disk)
        bool bOnDrive;        // the destination lies on the remembered drive
        bool bDriveElsewhere; // the remembered drive is mounted somewhere else
        const char* refusal;  // null: the run goes ahead
    };
    const Case cases[] = {
        {"unplugged, empty mount point", false, false, false, kGone},
        // Nobody answered the question (the channel replies 0).
        {"unplugged, a stale folder on the mount point", true, false, false, kOther},
        {"unplugged, drive mounted elsewhere but destination missing", false, false, true, kGone},
        {"another disk holds the destination, drive mounted elsewhere", true, false, true, nullptr},
        {"destination deleted on the plugged drive", false, true, false, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(dir / "dst");
        if (test.bDestThere) {
            fs::create_directories(dir / "dst");
        }
        volumes.bPathOnDrive = test.bOnDrive;
        volumes.mounted.clear();
        if (test.bDriveElsewhere) {
            volumes.mounted.insert(volumes.strIdentity);
        }
        NextRun();
        state.lists.listRunCondition[0]->strToDrive = MakeDriveKey(volumes.strIdentity, strTo);
        channel.messages.clear();
        ASSERT_EQ(Run(), 0u);
        if (test.refusal) {
            EXPECT_EQ(state.nErrorCount, 1);
            EXPECT_EQ(List(dir / "dst"), std::set<std::string>{});
            // Refused before anything was written: never stamped as backed up.
            EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0);
            EXPECT_EQ(Log(), "usb - エラー: 1\n  " + (test.refusal + strTo) + "\n");
            const std::vector<RunFailure> failures = Failures();
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].strPath, strTo);
            EXPECT_EQ(failures[0].strReason + ": ", test.refusal);
        } else {
            EXPECT_EQ(state.nErrorCount, 0) << Log();
            EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
        }
    }

    // A destination changed since (dialog or by hand) is not held against the old drive.
    NextRun();
    fs::remove_all(dir / "dst");
    volumes.bPathOnDrive = false;
    BackupCondition& moved = *state.lists.listRunCondition[0];
    moved.strToDrive = MakeDriveKey(volumes.strIdentity, dir / "old");
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
    EXPECT_EQ(moved.strToDrive, MakeDriveKey("ext4 /dev/sda1", moved.strTo));
}

TEST_F(DriveCheckTest, APlannedRunChecksTheDriveAgain) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    BackupCondition& c = AddCondition();
    c.strToDrive = MakeDriveKey(volumes.strIdentity, c.strTo);
    ASSERT_EQ(Run(RUN_MODE_PLAN), 0u);
    EXPECT_EQ(state.nErrorCount, 0);
    volumes.bPathOnDrive = false; // unplugged while the plan was shown
    ASSERT_EQ(Run(RUN_MODE_PLANNED), 0u);
    EXPECT_EQ(state.nErrorCount, 1);
    EXPECT_FALSE(Exists(dir / "dst"));
}

TEST_F(DriveCheckTest, TheSameDriveUnderAnotherDeviceNameIsTheDrive) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    BackupCondition& c = AddCondition();
    c.strToDrive = MakeDriveKey("UUID=AAAA-0001|fuseblk /dev/loop0", c.strTo);
    volumes.strIdentity = "UUID=AAAA-0001|fuseblk /dev/loop5";
    fs::create_directories(dir / "dst");
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_ASK_DRIVE), 0);
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
    EXPECT_EQ(c.strToDrive, MakeDriveKey(volumes.strIdentity, c.strTo));
}

TEST_F(DriveCheckTest, AnotherDriveIsTakenOnlyWhenTheOwnerSaysSo) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    const std::string oldKey = MakeDriveKey("UUID=AAAA-0001|fuseblk /dev/loop0", dir / "dst");
    volumes.strIdentity = "UUID=BBBB-0002|fuseblk /dev/loop0"; // another stick, same device
    volumes.strLabel = "NEWSTICK";
    struct Case {
        const char* what;
        long nReply;
        bool bAbort; // the reply came from an abort
        unsigned nResult;
    };
    const Case cases[] = {
        {"no", IDNO, false, 0u},
        {"yes", IDYES, false, 0u},
        {"aborted while asking", IDCANCEL, true, 1u},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(dir / "dst");
        fs::create_directories(dir / "dst");
        FreeRunLists(state.lists);
        BackupCondition& c = AddCondition();
        c.strToDrive = oldKey;
        channel.messages.clear();
        channel.nDriveReply = test.nReply;
        std::string label;
        channel.onSend = [&](const RecordingChannel::Message& m) {
            if (m.msg == WM_RUN_NOTIFY && m.wParam == RUN_ASK_DRIVE) {
                label = state.driveAsked.strLabel;
                if (test.bAbort) {
                    state.Abort();
                }
            }
        };
        EXPECT_EQ(Run(), test.nResult);
        channel.onSend = nullptr;
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_ASK_DRIVE), 1);
        EXPECT_EQ(label, "NEWSTICK");
        if (test.nReply == IDYES) {
            EXPECT_EQ(state.nErrorCount, 0) << Log();
            EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
            EXPECT_EQ(c.strToDrive, MakeDriveKey(volumes.strIdentity, c.strTo));
            EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 1);
            continue;
        }
        EXPECT_EQ(List(dir / "dst"), std::set<std::string>{});
        EXPECT_EQ(c.strToDrive, oldKey);
        if (test.bAbort) {
            EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0);
            EXPECT_EQ(channel.Count(WM_RUN_DONE, 0), 0);
        } else {
            EXPECT_EQ(state.nErrorCount, 1);
            EXPECT_EQ(Log(), "usb - エラー: 1\n  バックアップ先のドライブが前回と異なります: " +
                                 c.strTo + "\n");
            EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0); // refused: not stamped
        }
    }
}

TEST_F(DriveCheckTest, APlanAsksOnceForItsPlannedRun) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    volumes.strIdentity = "UUID=BBBB-0002|fuseblk /dev/loop0";
    fs::create_directories(dir / "dst");
    for (const long nReply : {IDNO, IDYES}) {
        SCOPED_TRACE(nReply == IDYES ? "yes" : "no");
        FreeRunLists(state.lists);
        BackupCondition& c = AddCondition();
        c.strToDrive = MakeDriveKey("UUID=AAAA-0001|fuseblk /dev/loop0", c.strTo);
        channel.messages.clear();
        channel.nDriveReply = nReply;
        ASSERT_EQ(Run(RUN_MODE_PLAN), 0u);
        ASSERT_EQ(Run(RUN_MODE_PLANNED), 0u);
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_ASK_DRIVE), 1);
        if (nReply == IDYES) {
            EXPECT_EQ(state.nErrorCount, 0) << Log();
            EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
        } else {
            // Refused again, counted again, and with the same reason.
            EXPECT_EQ(state.nErrorCount, 1);
            EXPECT_EQ(Log(), "usb - エラー: 1\n  バックアップ先のドライブが前回と異なります: " +
                                 c.strTo + "\n");
            EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0); // refused: not stamped
            EXPECT_EQ(List(dir / "dst"), std::set<std::string>{});
        }
    }
}

} // namespace
