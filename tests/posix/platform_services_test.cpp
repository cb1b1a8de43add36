#include "platform/posix/posix_platform.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {
namespace {

using posix::test::ReadFile;
using posix::test::ScopedEnv;
using posix::test::TempDir;
using posix::test::WriteFile;

TEST(TraceTest, FollowsTarvikTraceAtEachLine) {
    TempDir dir;
    WriteFile(dir.File("a.log"), "old\n");
    PosixPlatform platform;
    ScopedEnv trace("TARVIK_TRACE", dir.File("a.log"));
    platform.Trace("name: Port=>COM1");
    platform.Trace("FP_GETSTATUS");
    trace.Set(dir.File("b.log"));
    platform.Trace("FP_LOGIN");
    trace.Set(std::string());
    platform.Trace("empty: nowhere");
    trace.Set(std::nullopt);
    platform.Trace("unset: nowhere");
    EXPECT_EQ(ReadFile(dir.File("a.log")), "old\nname: Port=>COM1\nFP_GETSTATUS\n");
    EXPECT_EQ(ReadFile(dir.File("b.log")), "FP_LOGIN\n");
}

TEST(TraceTest, ControlBytesOfHostTextStayOnTheLine) {
    TempDir dir;
    PosixPlatform platform;
    ScopedEnv trace("TARVIK_TRACE", dir.File("t.log"));
    platform.Trace(std::string("FP_OPENRECEIPT: A\r\nB\x1b[2J\x7f\xa3\0z", 28));
    EXPECT_EQ(ReadFile(dir.File("t.log")), "FP_OPENRECEIPT: A\\x0d\\x0aB\\x1b[2J\\x7f\xc5\x81\\x00z\n");
}

TEST(TraceTest, StandardError) {
    TempDir dir;
    int file = ::open(dir.File("stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    {
        ScopedEnv trace("TARVIK_TRACE", "stderr");
        PosixPlatform().Trace("FP_OPENRECEIPT: Sklep");
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(ReadFile(dir.File("stderr")), "FP_OPENRECEIPT: Sklep\n");
}

// A trace target that takes nothing must not hold a call up: a FIFO that nobody reads, and one
// whose reader has stopped reading. Each trace line returns; a line that cannot be delivered at
// once is dropped.
TEST(TraceTest, AFifoThatNobodyReadsDoesNotHoldTheCallUp) {
    TempDir dir;
    const std::string fifo = dir.File("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScopedEnv trace("TARVIK_TRACE", fifo);
    PosixPlatform platform;

    // Traces a line on another thread and reports whether it came back within a generous bound.
    // A line that hangs is set free by reading the FIFO, so the test always ends.
    auto returns = [&](const char* line) {
        auto call = std::async(std::launch::async, [&] { platform.Trace(line); });
        if (call.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return true;
        const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        char drain[4096];
        while (call.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            while (release >= 0 && ::read(release, drain, sizeof drain) > 0) {
            }
        }
        if (release >= 0) ::close(release);
        return false;
    };
    EXPECT_TRUE(returns("FP_GETSTATUS")) << "no reader";

    // A reader that never reads: fill the FIFO, then trace.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_TRUE(returns("FP_GETSTATUS")) << "full FIFO";
    ::close(filler);
    ::close(reader);
}

TEST(PlatformServicesTest, SleepLastsAtLeastTheGivenTime) {
    auto start = std::chrono::steady_clock::now();
    PosixPlatform().Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PlatformServicesTest, FileVersionPacksTheBuildNumbers) {
    uint32_t most = 0, least = 0;
    ASSERT_TRUE(PosixPlatform().FileVersion(&most, &least));
    EXPECT_EQ(most >> 16, uint32_t(TARVIK_FILE_VERSION_MAJOR));
    EXPECT_EQ(most & 0xFFFF, uint32_t(TARVIK_FILE_VERSION_MINOR));
    EXPECT_EQ(least >> 16, uint32_t(TARVIK_FILE_VERSION_BUILD));
    EXPECT_EQ(least & 0xFFFF, uint32_t(TARVIK_FILE_VERSION_REVISION));
}

}  // namespace
}  // namespace tarvik
