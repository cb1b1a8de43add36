// tarvik-printer: the virtual fiscal printer as a program. See Usage() for the options.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "emulator/command_line.h"
#include "emulator/control_fifo.h"
#include "emulator/fiscal_model_backend.h"
#include "emulator/pty_front_end.h"

namespace {

// Self-pipe for shutdown: the signal handler writes one byte to the write end, and the main poll
// loop watches the read end and leaves once it becomes readable, so all real work happens outside
// the handler.
int g_signal_pipe[2] = {-1, -1};

// Only write() runs here, and errno is saved and restored so the interrupted code sees its own
// value; a failed write to a full pipe is harmless because a pending byte already wakes the loop.
void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

// Serialises output because the front end's callbacks and the control loop all print through
// Print.
std::mutex g_print;

// Flushes after each message so paper and notices show up at once even when stdout is a pipe.
void Print(std::FILE* stream, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_print);
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvik::emu;
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) {
        std::fprintf(stderr, "tarvik-printer: %s\n\n%s", error.c_str(), Usage().c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }

    // The pipe exists before the handlers are installed, so the handler never writes to -1.
    if (pipe(g_signal_pipe) != 0) return 1;
    // The write end is non-blocking so the handler cannot block when the pipe is full.
    fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, writing to a vanished reader fails with an error instead of ending the
    // program.
    signal(SIGPIPE, SIG_IGN);

    FrontEndOptions options;
    options.linkPath = line.link;
    options.listenAddress = line.listen;
    options.baud = line.baud;
    options.wireLogPath = line.log;
    options.journalPath = line.journal;
    options.keepHistory = false;
    options.onPaper = [](const std::string& paper) { Print(stdout, paper); };
    options.onDevice = [](const std::string& device) { Print(stderr, "tarvik-printer: new device " + device + "\n"); };
    options.onDisplay = [](const std::array<std::string, 2>& lines) {
        Print(stderr, "tarvik-printer: display |" + lines[0] + "|\ntarvik-printer: display |" + lines[1] + "|\n");
    };
    options.onDrawer = [] { Print(stderr, "tarvik-printer: drawer opened\n"); };
    ModelOptions model;
    model.modelCode = line.model;
    PtyFrontEnd printer(std::make_unique<FiscalModelBackend>(model), options);

    // Faults from the command line go in before Start, so the very first answers already show
    // them; a line the control language refuses ends the run with 2, like a bad flag.
    for (const std::string& fault : line.faults) {
        std::string message;
        if (!printer.Control(fault, &message)) {
            std::fprintf(stderr, "tarvik-printer: --fault %s\n", message.c_str());
            return 2;
        }
    }
    ControlFifo control;
    if (!line.control.empty() && !control.Open(line.control, &error)) {
        std::fprintf(stderr, "tarvik-printer: %s\n", error.c_str());
        return 1;
    }
    if (!printer.Start(&error)) {
        std::fprintf(stderr, "tarvik-printer: %s\n", error.c_str());
        return 1;
    }
    Print(stdout, printer.DevicePath() + "\n");
    if (!line.link.empty()) Print(stderr, "tarvik-printer: " + line.link + " -> " + printer.DevicePath() + "\n");

    for (;;) {
        pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {control.Fd(), POLLIN, 0}};
        // Without a control FIFO only the signal pipe is polled.
        if (poll(fds, control.Fd() >= 0 ? 2 : 1, -1) < 0) {
            // A signal can interrupt poll; its byte is already in the pipe, so the next pass sees
            // it.
            if (errno == EINTR) continue;
            break;
        }
        // A signal ends the loop before any control lines waiting in the same pass are read.
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            for (const std::string& command : control.ReadLines()) {
                std::string message;
                const bool ok = printer.Control(command, &message);
                // Each reply gets a closing newline so consecutive messages do not run together on
                // stderr.
                if (!message.empty() && message.back() != '\n') message += '\n';
                Print(stderr, std::string("tarvik-printer: ") + (ok ? "" : "refused: ") + message);
            }
        }
    }
    printer.Stop();
    return 0;
}
