#include "platform/ErrorName.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(ErrorNameTest, NamesAsErrnoHSpellsThem) {
    const struct {
        int nCode;
        const char* expected;
    } cases[] = {
        {EACCES, "EACCES"},
        {EPERM, "EPERM"},
        {ENOTDIR, "ENOTDIR"},
        {ENOSPC, "ENOSPC"},
        {ESTALE, "ESTALE"},
        {ENAMETOOLONG, "ENAMETOOLONG"},
        // Beyond the program's own table, where the C library knows the name.
        {ENOEXEC, "ENOEXEC"},
        // A value no system gives.
        {4095, "E4095"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCodeName(c.nCode), c.expected) << c.nCode;
    }
}
