#pragma once

// Two trees on disk, scanned and marked as a run does, for the tests of the passes that work
// on them (FolderCopyTest.cpp, RemovalsTest.cpp).

#include "EngineTestUtil.h"

#include "engine/FolderTree.h"

#include <gtest/gtest.h>

#include <string>

namespace testutil {

constexpr std::int64_t kBase = 1700000000;

class ScannedPairTest : public ::testing::Test {
protected:
    TempDir dir;
    Context c;
    CFaultFileSystem faulty;
    CFolderTree source;
    CFolderTree dest;
    std::string Src(const std::string& name) { return dir / ("src/" + name); }
    std::string Dst(const std::string& name) { return dir / ("dst/" + name); }
    void SetUp() override { c.ctx.pFileSystem = &faulty; }
    // Scans and marks as a run does: removal marks first, then copy marks.
    void Prepare(bool bSync, const std::string& destRoot = "") {
        fs::create_directories(dir / "src");
        const std::string to = destRoot.empty() ? dir / "dst" : destRoot;
        ASSERT_TRUE(source.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
        ASSERT_TRUE(dest.Scan(c.ctx, to, ScanDepth::SubFolders, nullptr, nullptr));
        if (bSync) {
            ASSERT_TRUE(dest.Mark(c.ctx, &source, MarkMode::Remove));
        }
        ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
    }
};

} // namespace testutil
