/*
 * Checks that a BackupCondition copy is independent of its source, and that CConditionList keeps
 * order, count and record addresses through appending, removal and reordering. AddTail returns a
 * pointer to the stored record, and the tests use these pointers as identities when they walk,
 * remove, look up or reorder. Being full is something the list reports, not something AddTail
 * enforces.
 */
#include "model/ConditionList.h"

#include <gtest/gtest.h>

TEST(BackupConditionTest, CopyFromKeepsTextsWhenSourceIsEditedOrFreed) {
    auto source = std::make_unique<BackupCondition>();
    source->strName = "日次バックアップ";
    source->strFrom = "/home/user/文書";
    source->strTo = "/mnt/backup";
    source->strTarget = "*.txt";
    source->strExclude = "*.tmp";
    source->tmLast = 4102444800; // after 2038
    source->bSync = 1;
    source->bSubFolder = 1;
    source->nGroup = 3;

    BackupCondition copy;
    copy.strName = "old";
    copy.CopyFrom(*source);
    // Editing in place and then freeing the source would each expose a copy that still shared its
    // text storage.
    source->strName[0] = 'X';
    source.reset();

    EXPECT_EQ(copy.strName, "日次バックアップ");
    EXPECT_EQ(copy.strFrom, "/home/user/文書");
    EXPECT_EQ(copy.strTo, "/mnt/backup");
    EXPECT_EQ(copy.strTarget, "*.txt");
    EXPECT_EQ(copy.strExclude, "*.tmp");
    EXPECT_EQ(copy.tmLast, 4102444800);
    EXPECT_EQ(copy.bSync, 1);
    EXPECT_EQ(copy.bSubFolder, 1);
    EXPECT_EQ(copy.nGroup, 3);
}

TEST(ConditionListTest, AppendWalkRemoveAndLimit) {
    CConditionList list;
    std::vector<BackupCondition*> added;
    for (int i = 0; i < 255; ++i) {
        BackupCondition c;
        c.strName = std::to_string(i);
        added.push_back(list.AddTail(c));
    }
    // The limit is tested from both sides: 255 records are not full, the 256th makes the list
    // full.
    EXPECT_FALSE(list.IsFull());
    list.AddTail(BackupCondition{});
    EXPECT_TRUE(list.IsFull());
    EXPECT_EQ(list.GetCount(), 256u);

    // Loading is not limited: a 257th record can still be appended by the loader.
    list.AddTail(BackupCondition{});
    EXPECT_EQ(list.GetCount(), 257u);

    int index = 0;
    for (BackupCondition* c : list) {
        // Only the first 255 pointers were saved; the last two records are merely counted.
        if (index < 255) {
            EXPECT_EQ(c, added[static_cast<std::size_t>(index)]);
        }
        ++index;
    }
    EXPECT_EQ(index, 257);

    // Addresses stay valid while records around them are removed.
    BackupCondition* keep = added[10];
    EXPECT_TRUE(list.Remove(added[9]));
    // The pointer now serves only as a key that is no longer found, so it must not be dereferenced
    // here.
    EXPECT_FALSE(list.Remove(added[9]));
    EXPECT_EQ(keep->strName, "10");
    // Removing index 9 moves the record from index 10 down to 9.
    EXPECT_EQ(list.IndexOf(keep), 9);
    EXPECT_EQ(list.GetAt(9), keep);

    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(ConditionListTest, SetOrderRebuildsNodesKeepingRecords) {
    CConditionList list;
    BackupCondition* a = list.AddTail(BackupCondition{.strName = "a"});
    BackupCondition* b = list.AddTail(BackupCondition{.strName = "b"});
    BackupCondition* c = list.AddTail(BackupCondition{.strName = "c"});
    ASSERT_TRUE(list.SetOrder({c, a, b}));
    EXPECT_EQ(list.GetAll(), (std::vector<BackupCondition*>{c, a, b}));
    // A new order must name each record exactly once: here c is repeated and a missing, below b is
    // missing. A refused order leaves the previous one in place.
    EXPECT_FALSE(list.SetOrder({c, c, b}));
    EXPECT_FALSE(list.SetOrder({c, a}));
    EXPECT_EQ(list.GetAll(), (std::vector<BackupCondition*>{c, a, b}));
}
