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
ReadFileResult ReadWithoutHanging(const std::string& path, std::string& error) {
    auto read = std::async(std::launch::async, [&] {
        std::string text;
        return ReadWholeFile(path, text, &error);
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read blocked on " << path;
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
    }
    return read.get();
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
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TempFolder::WriteText(temp.Path("file.ini"), "[Option]\n");
    std::filesystem::create_symlink(fifo, temp.Path("link-to-fifo.ini"));
    std::filesystem::create_symlink(temp.Path("file.ini"), temp.Path("link-to-file.ini"));

    struct Case {
        std::string path;
        ReadFileResult result;
        const char* reason; // in the error text, for a refusal
    };
    const Case cases[] = {
        {fifo, ReadFileResult::Failed, "FIFO"},
        {temp.Path("link-to-fifo.ini"), ReadFileResult::Failed, "FIFO"},
        {"/dev/null", ReadFileResult::Failed, "device"},
        {socketPath, ReadFileResult::Failed, "socket"},
        {temp.Path("folder.ini"), ReadFileResult::Failed, "directory"},
        {temp.Path("file.ini"), ReadFileResult::Ok, ""},
        {temp.Path("link-to-file.ini"), ReadFileResult::Ok, ""},
        {temp.Path("missing.ini"), ReadFileResult::Missing, ""},
        {temp.Path("file.ini/below.ini"), ReadFileResult::Missing, ""},
    };
    for (const Case& c : cases) {
        std::string checkError;
        EXPECT_EQ(CheckRegularFile(c.path, &checkError), c.result) << c.path;
        std::string readError;
        EXPECT_EQ(ReadWithoutHanging(c.path, readError), c.result) << c.path;
        if (c.result == ReadFileResult::Failed) {
            EXPECT_NE(checkError.find(c.reason), std::string::npos) << checkError;
            EXPECT_NE(readError.find(c.reason), std::string::npos) << readError;
            EXPECT_NE(readError.find(c.path), std::string::npos) << readError;
        }
    }
    close(sock);
}
