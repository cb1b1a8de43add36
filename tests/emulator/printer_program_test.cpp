// tarvik-printer as a shell user runs it: options, the device on stdout, the control FIFO, the
// real fiscal model behind it, and a clean end on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/protocol_engine.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Wraps a payload as the engine expects it on the line: ESC 'P', the payload, the engine's own
// two-character checksum, then ESC '\'. Because it uses the same Checksum as the program, the test
// and the emulator agree on what a valid frame is.
std::string Frame(const std::string& payload) {
    return "\x1bP" + payload + tarvik::emu::Checksum(payload) + "\x1b\\";
}

// Reads from fd until `done` holds for what was read or the time is up.
template <typename Done>
std::string ReadUntil(int fd, std::string& buffer, Done done, std::chrono::milliseconds timeout = 3000ms) {
    // The deadline is fixed once, and each poll waits only for the time still left, so many short
    // reads cannot stretch the total past the timeout.
    const auto end = Clock::now() + timeout;
    // `done` is checked before any read, so a buffer that already holds leftover data that
    // satisfies it returns at once; Line relies on this when several lines arrived in one read.
    while (!done(buffer)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // Stops on the deadline, a poll timeout or a poll error; whatever arrived so far stays in
        // `buffer`, and the caller checks it.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // Zero means end of file: the child closed the pipe on exit, or the peer closed the
        // socket. A -1 from a non-blocking port also ends the loop.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return buffer;
}

// Runs the printer binary as a child with its stdout and stderr on pipes. The destructor kills and
// reaps a child still running, so a failed assertion leaves no process behind. `out` and `err` are
// buffers the tests keep for the pipe contents.
struct Program {
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        // If a pipe cannot be made, pid stays -1 and every test's ASSERT_GT(pid, 0) stops there.
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's fds 1 and 2 become the write ends of the two pipes.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // posix_spawn takes non-const char pointers, hence the casts; the strings live in `args`,
        // which outlives the call.
        std::vector<char*> argv{const_cast<char*>(TARVIK_PRINTER_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, TARVIK_PRINTER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copies of the write ends; otherwise a read would never see end
        // of file after the child exits, and every read-to-end would run to its timeout.
        close(out[1]);
        close(err[1]);
        stdoutFd = out[0];
        stderrFd = err[0];
    }
    ~Program() {
        if (pid > 0) {
            // Only a child not yet reaped by Wait is killed; waitpid then removes the zombie.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(stdoutFd);
        close(stderrFd);
    }
    // The exit status, or -1 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout = 3000ms) {
        const auto end = Clock::now() + timeout;
        int status = 0;
        while (Clock::now() < end) {
            // Polls with WNOHANG every 5 ms. On success pid becomes -1, so the destructor will not
            // signal a pid the system may have reused.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A child ended by a signal maps to 128 plus the signal number, as a shell reports
                // it; SIGKILL gives 137. A test expecting 0 after SIGTERM therefore needs the
                // program to handle SIGTERM and exit normally.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(5000);
        }
        return -1;
    }
    // Returns the first line without its newline and removes it, newline included, from `buffer`.
    // Bytes after it stay there for the next call. Returns an empty string when no newline came in
    // time.
    std::string Line(std::string& buffer, int fd) {
        ReadUntil(fd, buffer, [](const std::string& b) { return b.find('\n') != std::string::npos; });
        const std::size_t end = buffer.find('\n');
        if (end == std::string::npos) return {};
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return line;
    }

    pid_t pid = -1;
    int stdoutFd = -1, stderrFd = -1;
    std::string out, err;
};

// Sends the bytes in one write, then reads into a fresh buffer until at least `n` bytes arrive.
// Earlier leftovers are never counted. The result may be longer than `n` if more came in the same
// read, or shorter on timeout.
std::string Exchange(int fd, const std::string& bytes, std::size_t n) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    std::string got;
    return ReadUntil(fd, got, [n](const std::string& b) { return b.size() >= n; });
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the real directory name.
        char pattern[] = "/tmp/tarvik-printer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Deletes the directory and everything the program left in it: link, FIFO, journal and log.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_;
};

TEST_F(ProgramTest, HelpListsOptionsAndFaultCommands) {
    Program program({"--help"});
    ASSERT_GT(program.pid, 0);
    EXPECT_EQ(program.Wait(), 0);
    // The condition never holds, so this reads until the child's stdout closes, or for 500 ms;
    // Wait has already seen the process end.
    const std::string help = ReadUntil(program.stdoutFd, program.out, [](const std::string&) { return false; }, 500ms);
    for (const char* word : {"--link", "--listen", "--baud", "--model", "--journal", "--log", "--control", "--fault", "silent", "hangup on|off"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(ProgramTest, VersionIsOneLine) {
    Program program({"--version"});
    ASSERT_GT(program.pid, 0);
    EXPECT_EQ(program.Wait(), 0);
    const std::string version =
        ReadUntil(program.stdoutFd, program.out, [](const std::string&) { return false; }, 500ms);
    // Exactly one line is wanted: the name, a space, four dot-separated numbers and a single
    // newline.
    EXPECT_TRUE(std::regex_match(version, std::regex("tarvik-printer [0-9]+(\\.[0-9]+){3}\n"))) << version;
}

TEST_F(ProgramTest, RefusesABadFaultOrModelCode) {
    // A model code out of range, negative, non-numeric or empty must each make the program exit
    // with status 2.
    for (const char* code : {"6", "-1", "x", ""}) {
        Program bad({"--model", code});
        EXPECT_EQ(bad.Wait(), 2) << code;
    }
    Program program({"--fault", "silent sometimes"});
    EXPECT_EQ(program.Wait(), 2);
    // The refusal on stderr must quote the fault text it could not parse.
    EXPECT_NE(ReadUntil(program.stderrFd, program.err, [](const std::string&) { return false; }, 500ms)
                  .find("silent sometimes"),
              std::string::npos);
}

TEST_F(ProgramTest, ServesTheLineTakesControlAndEndsCleanly) {
    const std::string link = dir_ + "/printer", control = dir_ + "/control", journal = dir_ + "/journal.txt";
    Program program({"--link", link, "--control", control, "--journal", journal, "--log", dir_ + "/wire.log",
                     "--fault", "paper-out on"});
    ASSERT_GT(program.pid, 0);
    // The first stdout line is the pseudo-terminal path, and the --link path must be a symlink
    // pointing at it.
    const std::string device = program.Line(program.out, program.stdoutFd);
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
    char target[256] = {};
    // readlink writes no terminating NUL; the zeroed buffer and the size minus one leave room for
    // one.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, device);

    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; O_NONBLOCK lets
    // the open return without waiting on line state.
    const int port = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    EXPECT_EQ(Exchange(port, "\x10", 1), "\x76");  // paper out, from --fault
    {
        // The temporary stream is flushed and closed at the end of the statement, so both commands
        // are in the FIFO before the wait below.
        std::ofstream(control) << "paper-out off\nbusy on\n";
    }
    std::string replies;
    // The program echoes each control command it applies on stderr. Waiting for the later "busy
    // on" line means both commands took effect before the next DLE. That DLE then expects
    // paper-out cleared and busy set: 0x70, not 0x76.
    ReadUntil(program.stderrFd, replies, [](const std::string& b) { return b.find("busy on") != std::string::npos; });
    EXPECT_NE(replies.find("busy on"), std::string::npos) << replies;
    EXPECT_EQ(Exchange(port, "\x10", 1), "\x70");

    // The real model behind it: a receipt opened shows in ENQ bit 1, cancelling prints. Bit 3
    // (fiscal mode) is the model's business.
    const auto enq = [port](const std::string& before) {
        const std::string answer = Exchange(port, before + "\x05", 1);
        // Bit 3 is masked off so the answer does not depend on the model's fiscal mode; -1 marks
        // anything other than a single byte.
        return answer.size() == 1 ? static_cast<unsigned char>(answer[0]) & ~0x08 : -1;
    };
    // After these two frames, 0x66 shows bit 2 (last frame carried out) and bit 1 (receipt open).
    EXPECT_EQ(enq(Frame("1#e") + Frame("0$h")), 0x66);
    // After CAN and this frame, 0x64 has bit 1 clear: the receipt is no longer open.
    EXPECT_EQ(enq("\x18" + Frame("0$e")), 0x64);
    std::string paper;
    // The printout from cancelling appears on the program's stdout, after the device line.
    ReadUntil(program.stdoutFd, paper, [](const std::string& b) { return !b.empty(); });
    EXPECT_FALSE(paper.empty());
    close(port);

    // On SIGTERM the program must exit with 0, remove both the link and the FIFO, and leave a
    // journal that begins with "==== ".
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    EXPECT_NE(lstat(control.c_str(), &st), 0) << "FIFO left behind";
    std::ifstream in(journal);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("==== ", 0), 0u) << text.str();
}

// --listen: the first line is the driver's Port; a fault with --fault holds over TCP too.
TEST_F(ProgramTest, ServesThePrinterOverTcp) {
    // --listen together with --link is refused with the usage status 2.
    Program both({"--listen", "127.0.0.1:0", "--link", dir_ + "/printer"});
    EXPECT_EQ(both.Wait(), 2) << "a printer on TCP has no device to link to";

    Program program({"--listen", "127.0.0.1:0", "--fault", "paper-out on"});
    ASSERT_GT(program.pid, 0);
    const std::string port = program.Line(program.out, program.stdoutFd);
    ASSERT_EQ(port.rfind("tcp://127.0.0.1:", 0), 0u) << port;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port.substr(port.rfind(':') + 1))));
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The paper-out fault gives the same DLE answer over TCP as on the serial device.
    EXPECT_EQ(Exchange(connection, "\x10", 1), "\x76");
    close(connection);
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

TEST_F(ProgramTest, ShowsTheDisplayAndTheDrawerOnStderrAndInTheWireLog) {
    const std::string log = dir_ + "/wire.log";
    Program program({"--log", log});
    ASSERT_GT(program.pid, 0);
    const std::string device = program.Line(program.out, program.stdoutFd);
    const int port = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    // Two display lines (the first with Mazovia letters), the drawer, then the same lines again:
    // an unchanged display is not shown twice.
    const std::string show = "\x1bP2$d\f\xA1\xA2\x92\x8D                \r\nSUMA 12,50          \x1b\\";
    // Everything goes in one write: display, drawer frame, the same display again, then ENQ. One
    // answer byte shows the engine got through all the frames to the ENQ.
    EXPECT_EQ(Exchange(port, show + Frame("1$d") + show + "\x05", 1).size(), 1u);
    // The drawer line is the last one expected, so waiting for it collects every display line
    // before the comparison.
    ReadUntil(program.stderrFd, program.err,
              [](const std::string& b) { return b.find("drawer opened") != std::string::npos; });
    // Exactly three lines: the repeated display produces none. Each display line keeps the padding
    // it was sent with.
    EXPECT_EQ(program.err,
              "tarvik-printer: display |Żółć                |\n"
              "tarvik-printer: display |SUMA 12,50          |\n"
              "tarvik-printer: drawer opened\n");
    close(port);
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The wire log records both display lines as one entry after " -- ", each line closed by '|'.
    EXPECT_NE(text.str().find(" -- display |Żółć                |SUMA 12,50          |\n"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find(" -- drawer opened\n"), std::string::npos) << text.str();
}

}  // namespace
