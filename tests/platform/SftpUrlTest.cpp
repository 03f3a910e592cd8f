#include "platform/SftpSession.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(SftpUrlTest, APathOnAServerSplitsIntoItsParts) {
    const struct {
        const char* pszUrl;
        const char* pszUser;
        const char* pszHost;
        int nPort;
        const char* pszPath;
    } cases[] = {
        {"sftp://nas/backup", "", "nas", 0, "/backup"},
        {"sftp://nas/backup/", "", "nas", 0, "/backup"},
        {"sftp://nas", "", "nas", 0, "/"},
        {"sftp://nas/", "", "nas", 0, "/"},
        {"sftp://me@nas:2222/srv/a b", "me", "nas", 2222, "/srv/a b"},
        {"sftp://me@host@nas/x", "me@host", "nas", 0, "/x"},
        {"sftp://[::1]:22/x", "", "::1", 22, "/x"},
        {"sftp://nas/~/backup", "", "nas", 0, "~/backup"},
        {"sftp://nas/~", "", "nas", 0, "~"},
        {"SFTP://nas/x", "", "nas", 0, "/x"},
    };
    // The user ends at the last @, so me@host@nas is user me@host on nas. Port 0 means that none
    // was given, a trailing slash goes except at the root, and /~/backup becomes ~/backup.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszUrl);
        const std::optional<SftpAddress> address = ParseSftpUrl(c.pszUrl);
        // Ends the test here on a failure, before the empty optional is dereferenced.
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->strUser, c.pszUser);
        EXPECT_EQ(address->strHost, c.pszHost);
        EXPECT_EQ(address->nPort, c.nPort);
        EXPECT_EQ(address->strPath, c.pszPath);
        EXPECT_TRUE(IsRemotePath(c.pszUrl));
    }
}

// A malformed path is refused as a whole: never read as a local path, and no host that a
// program would take for an option.
TEST(SftpUrlTest, AMalformedPathIsRefused) {
    for (const char* url : {"sftp://", "sftp:///x", "sftp://nas:port/x", "sftp://nas:0/x",
                            "sftp://nas:70000/x", "sftp://@nas/x", "sftp://-oProxyCommand=x/y",
                            "sftp:nas/x", "sftp://a b/x", "sftp://nas:/x"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(ParseSftpUrl(url).has_value());
        EXPECT_TRUE(IsRemotePath(url));
        EXPECT_EQ(BadSftpUrl(url).nCode, EINVAL);
        EXPECT_FALSE(BadSftpUrl(url).strDetail.empty());
    }
    // The scheme counts only at the start of the text.
    for (const char* local : {"/home/sftp:/x", "/sftp://x", "relative", ""}) {
        EXPECT_FALSE(IsRemotePath(local)) << local;
    }
}

TEST(SftpUrlTest, TwoPathsAreOnOneServerWhenTheyNameItAlike) {
    // The path is dropped; user and port stay part of the name.
    EXPECT_EQ(SftpServerOf(*ParseSftpUrl("sftp://me@nas:22/a")), "sftp://me@nas:22");
    EXPECT_EQ(SftpServerOf(*ParseSftpUrl("sftp://nas/a")),
              SftpServerOf(*ParseSftpUrl("sftp://nas/b")));
    EXPECT_NE(SftpServerOf(*ParseSftpUrl("sftp://nas/a")),
              SftpServerOf(*ParseSftpUrl("sftp://me@nas/a")));
}
