/*
 * Checks that looking at a path and reading it agree on what counts as a readable file. One table
 * runs through both CheckRegularFile and ReadWholeFile, and FoundBy folds either result into the
 * same three outcomes. Reads go through a helper with a deadline, because opening a FIFO that has
 * no writer can block forever.
 */
#include "platform/AtomicFile.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs a read of path on another thread. Should it hang on a FIFO, a writer is opened and
// closed so that the read sees the end and the test can fail instead of hanging.
FsResult ReadWithoutHanging(const std::string& path) {
    // The lambda holds path by reference, which is sound because get() below waits for the thread
    // before path can go away.
    auto read = std::async(std::launch::async, [&] { return ReadWholeFile(path).Result(); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read blocked on " << path;
        // With O_NONBLOCK this open fails at once when nobody is reading the FIFO, so the rescue
        // cannot hang in its turn.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
    }
    return read.get();
}

// What a look or a read found.
enum class Found { Ok, Missing, Failed };

Found FoundBy(const FsResult& result) {
    if (result) {
        return Found::Ok;
    }
    return IsMissingFile(result) ? Found::Missing : Found::Failed;
}

} // namespace

TEST(AtomicFileTest, OnlyARegularFileIsReadAndNothingBlocks) {
    TempFolder temp;
    const std::string fifo = temp.Path("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(temp.Path("folder.ini"));
    const std::string socketPath = temp.Path("socket.ini");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the end: copy() writes no terminator, so the zeroed
    // array has to supply it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TempFolder::WriteText(temp.Path("file.ini"), "[Option]\n");
    std::filesystem::create_symlink(fifo, temp.Path("link-to-fifo.ini"));
    std::filesystem::create_symlink(temp.Path("file.ini"), temp.Path("link-to-file.ini"));

    struct Case {
        std::string path;
        Found result;
        const char* reason; // in the error text, for a refusal
    };
    // The last path runs through a regular file, a different system error from an absent name, yet
    // it must count as missing too.
    const Case cases[] = {
        {fifo, Found::Failed, "FIFO"},
        {temp.Path("link-to-fifo.ini"), Found::Failed, "FIFO"},
        {"/dev/null", Found::Failed, "device"},
        {socketPath, Found::Failed, "socket"},
        {temp.Path("folder.ini"), Found::Failed, "directory"},
        {temp.Path("file.ini"), Found::Ok, ""},
        {temp.Path("link-to-file.ini"), Found::Ok, ""},
        {temp.Path("missing.ini"), Found::Missing, ""},
        {temp.Path("file.ini/below.ini"), Found::Missing, ""},
    };
    for (const Case& c : cases) {
        const FsResult checked = CheckRegularFile(c.path);
        EXPECT_EQ(FoundBy(checked), c.result) << c.path;
        const FsResult read = ReadWithoutHanging(c.path);
        EXPECT_EQ(FoundBy(read), c.result) << c.path;
        const std::string checkError = checked.Message();
        const std::string readError = read.Message();
        if (c.result == Found::Failed) {
            // Both errors must give the reason, but only the read's must also name the path as
            // asked for, so the link and not its target.
            EXPECT_NE(checkError.find(c.reason), std::string::npos) << checkError;
            EXPECT_NE(readError.find(c.reason), std::string::npos) << readError;
            EXPECT_NE(readError.find(c.path), std::string::npos) << readError;
        }
    }
    close(sock);
}
