// tarvik-wire-bench: what the driver costs on a real line. The virtual printer runs as its own
// process on a pseudo-terminal; libquenda.so drives it through blocks of host calls, two workloads
// one after the other (a ten-line receipt, left out where the library has no receipt functions, and
// ten status readings), and for each a minimal raw client with no driver makes the very same
// exchanges on the same line (recorded from the printer's wire log). The two sides run alternately,
// round after round, after one untimed round of warm-up, once with the printer answering at once
// and once paced at 9600 baud, where the floor is the wire time of the printer's bytes.
// For each workload it prints the ratio of the median times (driver / raw), each round's own ratio
// with the highest, the system calls each side makes per exchange (counted by strace when it is
// installed; full run at once only), heap allocations and user-space instructions per call in
// steady state.
// With "tcp" the printer listens on loopback instead (tarvik-printer --listen) and both sides
// connect to it: the driver through its tcp:// port, the raw client with a plain socket.
//   tarvik-wire-bench [rounds] [tcp]     the full run: at once and paced, 20 rounds unless given
//   tarvik-wire-bench --short [tcp]      the test command's run: three rounds at once, the ratios only;
//                                        fails only when an exchange fails, never on the figures
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/instruction_counter.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// tarvik-printer in a child process, with its link in `dir`, or listening on loopback.
class PrinterProcess {
public:
    PrinterProcess(const std::string& dir, int baud, const std::string& log, bool tcp = false)
        : link_(dir + "/printer") {
        std::filesystem::remove(link_);
        int out[2] = {-1, -1};
        if (tcp && pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(tcp ? out[1] : null, 1);
            dup2(null, 2);
            std::vector<std::string> args = {TARVIK_PRINTER_PATH, "--link", link_};
            if (tcp) args = {TARVIK_PRINTER_PATH, "--listen", "127.0.0.1:0"};
            if (baud > 0) args.insert(args.end(), {"--baud", std::to_string(baud)});
            if (!log.empty()) args.insert(args.end(), {"--log", log});
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (tcp) {
            // The first line it prints is its port, tcp://127.0.0.1:N; the paper after it is read
            // and dropped, so that the printer never waits on a full pipe.
            close(out[1]);
            link_.clear();
            for (char c; read(out[0], &c, 1) == 1 && c != '\n';) link_ += c;
            paper_ = std::thread([fd = out[0]] {
                char buffer[4096];
                while (read(fd, buffer, sizeof buffer) > 0) {
                }
                close(fd);
            });
        }
        for (int i = 0; i < 500 && !tcp && !std::filesystem::exists(link_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PrinterProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        if (paper_.joinable()) paper_.join();
    }
    // The device's link, or the printer's port on loopback.
    const std::string& Link() const { return link_; }

private:
    std::string link_;
    pid_t pid_ = -1;
    std::thread paper_;
};

// A descriptor on the pseudo-terminal held for the whole timing, reading nothing, so that the line
// never drops between blocks. Once the line drops, the virtual printer looks for it again only every
// 20 ms: whichever side opened next would wait for that look, in a round picked by the scheduler,
// a delay of the test rig that a serial port does not have. Each side still opens, sets up and
// closes the port itself in every block.
class LineHolder {
public:
    explicit LineHolder(const std::string& device)
        : fd_(device.empty() ? -1 : open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~LineHolder() {
        if (fd_ >= 0) close(fd_);
    }
    LineHolder(const LineHolder&) = delete;
    LineHolder& operator=(const LineHolder&) = delete;

private:
    int fd_;
};

// The driver's Port for this printer.
void UsePort(const std::string& dir, const std::string& port) {
    std::ofstream(dir + "/user.reg") << "Windows Registry Editor Version 5.00\n\n"
                                     << "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n"
                                     << "\"Port\"=\"" << port << "\"\n";
}

// One exchange as the printer's log shows it: what the driver sent, then how many bytes came back.
struct Exchange {
    std::string request;
    std::size_t answerBytes = 0;
};

std::vector<Exchange> ReadExchanges(const std::string& logPath, std::size_t* printerBytes, std::size_t* driverBytes) {
    std::ifstream in(logPath);
    std::vector<Exchange> exchanges;
    *printerBytes = *driverBytes = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string date, time, direction, word;
        words >> date >> time >> direction;
        if (direction != "RX" && direction != "TX") continue;
        std::string bytes;
        while (words >> word && word.size() == 2 && word[0] != '|')
            bytes += static_cast<char>(std::stoi(word, nullptr, 16));
        if (direction == "RX") {
            if (exchanges.empty() || exchanges.back().answerBytes > 0) exchanges.push_back({});
            exchanges.back().request += bytes;
            *driverBytes += bytes.size();
        } else if (!exchanges.empty()) {
            exchanges.back().answerBytes += bytes.size();
            *printerBytes += bytes.size();
        }
    }
    return exchanges;
}

// The floor: open the line, make the exchanges, close it. No framing, no checks.
// A port tcp://127.0.0.1:N is a connection with TCP_NODELAY.
bool RawClient(const std::string& device, const std::vector<Exchange>& exchanges) {
    const bool tcp = device.rfind("tcp://", 0) == 0;
    int fd = -1;
    if (tcp) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(std::atoi(device.c_str() + device.rfind(':') + 1)));
        fd = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        if (fd >= 0 && (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
                        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
            close(fd);
            fd = -1;
        }
    } else {
        fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    }
    if (fd < 0) return false;
    termios t;
    if (!tcp) {
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    bool ok = true;
    char buffer[4096];
    for (const Exchange& e : exchanges) {
        if (write(fd, e.request.data(), e.request.size()) != static_cast<ssize_t>(e.request.size())) ok = false;
        for (std::size_t got = 0; ok && got < e.answerBytes;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) ok = false;
            const ssize_t n = ok ? read(fd, buffer, std::min(sizeof buffer, e.answerBytes - got)) : -1;
            if (n <= 0) ok = false;
            else got += static_cast<std::size_t>(n);
        }
        if (!ok) break;
    }
    close(fd);
    return ok;
}

// System calls of this process while a block runs, by name, counted by strace attached to it (the
// printer, a process of its own, is not counted). Empty when strace cannot be run.
std::map<std::string, uint64_t> CountSystemCalls(const std::string& dir, const std::function<bool()>& block,
                                                 bool* ok) {
    std::map<std::string, uint64_t> counts;
    const std::string out = dir + "/strace.txt";
    std::filesystem::remove(out);
    const std::string self = std::to_string(getpid());
    const pid_t tracer = fork();
    if (tracer == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("strace", "strace", "-c", "-o", out.c_str(), "-p", self.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Attached once the kernel names a tracer for this process.
    bool attached = false;
    for (int i = 0; i < 500 && !attached; ++i) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("TracerPid:", 0) == 0) attached = std::atol(line.c_str() + 10) != 0;
        }
        int exited = 0;
        if (!attached && waitpid(tracer, &exited, WNOHANG) == tracer) break;  // no strace
        if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *ok = block();
    if (!attached) {
        kill(tracer, SIGKILL);
        waitpid(tracer, nullptr, 0);
        return counts;
    }
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    // strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall", then a total line.
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() < 5 || w.back() == "total" || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        counts[w.back()] = std::stoull(w[3]);
    }
    return counts;
}

std::string DescribeCalls(const std::map<std::string, uint64_t>& counts, double exchanges) {
    uint64_t total = 0;
    for (const auto& entry : counts) total += entry.second;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", total / exchanges);
    std::string out = text;
    std::string parts;
    for (const auto& [name, calls] : counts) {
        if (calls / exchanges < 0.05) continue;
        std::snprintf(text, sizeof text, "%s%s %.2f", parts.empty() ? "" : ", ", name.c_str(), calls / exchanges);
        parts += text;
    }
    return out + " (" + parts + ")";
}

// Each round's driver time over the same round's raw-client time: the two ran one after the other,
// so they met the same state of the machine.
std::string DescribeRounds(const std::vector<double>& driverTimes, const std::vector<double>& rawTimes) {
    std::vector<double> ratios;
    std::string out = "driver / raw per round:";
    char text[32];
    for (std::size_t r = 0; r < driverTimes.size() && r < rawTimes.size(); ++r) {
        ratios.push_back(driverTimes[r] / rawTimes[r]);
        std::snprintf(text, sizeof text, " %.2f", ratios.back());
        out += text;
    }
    if (ratios.empty()) return out;
    std::snprintf(text, sizeof text, " (median %.2f, highest %.2f)", Median(ratios),
                  *std::max_element(ratios.begin(), ratios.end()));
    return out + text;
}

// The library under test: libquenda.so of this build, or $TARVIK_BENCH_LIBRARY (to compare two
// builds under the same conditions).
const char* LibraryPath() {
    const char* chosen = std::getenv("TARVIK_BENCH_LIBRARY");
    return chosen && *chosen ? chosen : TARVIK_LIB_QUENDA;
}

// The host calls of one workload, each with its name for the per-call figures.
struct Call {
    const char* name;
    std::function<int()> run;
};

struct Library {
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    F Find(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle;
};

// What a block repeats: a ten-line receipt, or ten status readings, about as many exchanges.
enum class Kind { Receipt, Status };

struct Workload {
    std::string what;
    std::vector<Call> calls;  // empty when the library lacks the functions
};

Workload MakeWorkload(const Library& lib, Kind kind) {
    using Open = int (*)(int, const char*, int, const char*, int, const char*);
    using Add = int (*)(int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int,
                        const char*);
    using Close = int (*)(int, const char*, int, const char*, int, const char*, int, const char*);
    using Status = int (*)(uint32_t*);
    Workload workload;
    if (kind == Kind::Receipt) {
        workload.what = "a ten-line receipt (FP_OPENRECEIPT, 10 x FP_ADDTORECEIPT, FP_CLOSERECEIPT)";
        auto open = lib.Find<Open>("FP_OPENRECEIPT");
        auto add = lib.Find<Add>("FP_ADDTORECEIPT");
        auto close = lib.Find<Close>("FP_CLOSERECEIPT");
        if (!open || !add || !close) return workload;
        workload.calls.push_back({"FP_OPENRECEIPT", [open] { return open(0, "", 0, "", 0, ""); }});
        for (int i = 0; i < 10; ++i)
            workload.calls.push_back({"FP_ADDTORECEIPT", [add] {
                                          return add(6, "Towar ", 1, "1", 3, "szt", 4, "1.50", 1, "A", 4, "1.50");
                                      }});
        workload.calls.push_back({"FP_CLOSERECEIPT", [close] { return close(5, "15.00", 0, "", 0, "", 0, ""); }});
    } else {
        workload.what = "ten status readings (10 x FP_GETSTATUS)";
        auto status = lib.Find<Status>("FP_GETSTATUS");
        if (!status) return workload;
        for (int i = 0; i < 10; ++i)
            workload.calls.push_back({"FP_GETSTATUS", [status] {
                                          uint32_t word = 0;
                                          return status(&word);
                                      }});
    }
    return workload;
}

struct PerCall {
    uint64_t calls = 0, allocations = 0, instructions = 0;
};

// One block: the workload a number of times, then the port released. Figures per call
// are taken after the block's first workload, which opens the port.
bool DriverBlock(const std::vector<Call>& calls, int workloads, int (*release)(),
                 std::map<std::string, PerCall>* perCall, const tarvik::bench::InstructionCounter& counter) {
    for (int w = 0; w < workloads; ++w) {
        for (const Call& call : calls) {
            const uint64_t allocations = tarvik::bench::HeapAllocations();
            const uint64_t instructions = counter.Read();
            const int result = call.run();
            // Read before the table below is touched: its first entry for a call is an allocation too.
            const uint64_t callInstructions = counter.Read() - instructions;
            const uint64_t callAllocations = tarvik::bench::HeapAllocations() - allocations;
            if (result != 0) {
                std::fprintf(stderr, "%s returned %d\n", call.name, result);
                return false;
            }
            if (w > 0 && perCall) {
                PerCall& p = (*perCall)[call.name];
                ++p.calls;
                p.allocations += callAllocations;
                p.instructions += callInstructions;
            }
        }
    }
    return release() == 0;
}

// One workload against one printer: recorded, then timed round after round against the raw
// client's replay of the recording, then its system calls and per-call figures.
bool RunWorkload(const std::string& dir, int baud, int rounds, int workloads, bool countSystemCalls,
                 const tarvik::bench::InstructionCounter& counter, bool tcp, Kind kind) {
    std::vector<Exchange> exchanges;
    std::size_t printerBytes = 0, driverBytes = 0;
    std::string what;
    {
        // Recording: one block against a printer that logs the line.
        const std::string log = dir + "/wire.log";
        std::filesystem::remove(log);
        PrinterProcess printer(dir, baud, log, tcp);
        UsePort(dir, printer.Link());
        Library lib(LibraryPath());
        const Workload workload = MakeWorkload(lib, kind);
        what = workload.what;
        if (!DriverBlock(workload.calls, workloads, lib.Find<int (*)()>("FP_RELEASEPORT"), nullptr, counter))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        exchanges = ReadExchanges(log, &printerBytes, &driverBytes);
    }
    if (exchanges.empty()) {
        // An empty replay would time nothing and give the driver an endless ratio.
        std::fprintf(stderr, "no exchanges in the printer's wire log\n");
        return false;
    }
    std::printf("\nworkload: %s, %d times a block; %zu exchanges a block, %zu bytes to the printer, %zu from it;"
                " one round of warm-up, untimed\n",
                what.c_str(), workloads, exchanges.size(), driverBytes, printerBytes);

    // Timing, against a printer of its own, so that no other workload leaves its state behind.
    PrinterProcess printer(dir, baud, "", tcp);
    UsePort(dir, printer.Link());
    const LineHolder holder(tcp ? "" : printer.Link());
    Library lib(LibraryPath());
    const std::vector<Call> calls = MakeWorkload(lib, kind).calls;
    const auto release = lib.Find<int (*)()>("FP_RELEASEPORT");
    std::vector<double> driverTimes, rawTimes;
    std::map<std::string, PerCall> perCall;
    // Round -1 warms up, untimed and uncounted: the library's first block after loading meets its
    // first-use costs (pages, bindings, buffers) that a program printing all day pays once.
    for (int r = -1; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        if (!DriverBlock(calls, workloads, release, r >= 0 ? &perCall : nullptr, counter)) return false;
        const double driverTime = Seconds(Clock::now() - start);
        start = Clock::now();
        if (!RawClient(printer.Link(), exchanges)) {
            std::fprintf(stderr, "the raw client's exchanges failed\n");
            return false;
        }
        const double rawTime = Seconds(Clock::now() - start);
        if (r < 0) continue;
        driverTimes.push_back(driverTime);
        rawTimes.push_back(rawTime);
    }
    if (countSystemCalls) {
        bool driverOk = false, rawOk = false;
        const auto driverCalls = CountSystemCalls(
            dir, [&] { return DriverBlock(calls, workloads, release, nullptr, counter); }, &driverOk);
        const auto rawCalls = CountSystemCalls(dir, [&] { return RawClient(printer.Link(), exchanges); }, &rawOk);
        if (!driverOk || !rawOk) return false;
        if (driverCalls.empty() || rawCalls.empty()) {
            std::printf("system calls per exchange: not counted (strace cannot be run)\n");
        } else {
            // The driver's block runs the workload `workloads` times; the raw client makes the
            // exchanges recorded from one such block.
            std::printf("system calls per exchange (strace -c; opening, settings and release included):\n"
                        "  driver     %s\n  raw client %s\n",
                        DescribeCalls(driverCalls, double(exchanges.size())).c_str(),
                        DescribeCalls(rawCalls, double(exchanges.size())).c_str());
        }
    }
    const double driver = Median(driverTimes), raw = Median(rawTimes);
    std::printf("median of %d blocks: driver %.2f ms, raw client %.2f ms: driver / raw = %.3f\n", rounds,
                driver * 1e3, raw * 1e3, driver / raw);
    std::printf("%s\n", DescribeRounds(driverTimes, rawTimes).c_str());
    if (baud) {
        const double wire = printerBytes * 10.0 / baud;
        // The pseudo-terminal paces only the printer's answers; on a serial line the driver's bytes
        // take their time too, and an exchange waits for both.
        const double bothWays = (printerBytes + driverBytes) * 10.0 / baud;
        std::printf("wire time of the printer's bytes %.2f ms: driver / wire = %.3f, raw / wire = %.3f\n",
                    wire * 1e3, driver / wire, raw / wire);
        std::printf("wire time of the bytes both ways %.2f ms: driver / wire = %.3f\n", bothWays * 1e3,
                    driver / bothWays);
    }
    for (const auto& [name, p] : perCall) {
        std::printf("%s in steady state: %.2f heap allocations a call", name.c_str(),
                    double(p.allocations) / p.calls);
        if (counter.Available()) std::printf(", %.0f user-space instructions a call", double(p.instructions) / p.calls);
        std::printf(" (%llu calls)\n", (unsigned long long)p.calls);
    }
    return true;
}

// Every workload the library can run, one after the other: the receipt where it has the receipt
// functions, the status readings always.
bool Run(const std::string& dir, int baud, int rounds, int workloads, bool countSystemCalls,
         const tarvik::bench::InstructionCounter& counter, bool tcp) {
    std::printf("\n== printer %s%s\n", baud ? ("paced at " + std::to_string(baud) + " baud").c_str() : "answering at once",
                tcp ? ", over TCP on loopback" : "");
    std::vector<Kind> kinds;
    {
        Library lib(LibraryPath());
        if (!lib.handle) {
            std::fprintf(stderr, "%s cannot be loaded: %s\n", LibraryPath(), dlerror());
            return false;
        }
        if (MakeWorkload(lib, Kind::Status).calls.empty()) {
            std::fprintf(stderr, "%s has no FP_GETSTATUS\n", LibraryPath());
            return false;
        }
        if (!MakeWorkload(lib, Kind::Receipt).calls.empty()) kinds.push_back(Kind::Receipt);
        else std::printf("no receipt workload: the library has no receipt functions\n");
        kinds.push_back(Kind::Status);
    }
    for (Kind kind : kinds) {
        if (!RunWorkload(dir, baud, rounds, workloads, countSystemCalls, counter, tcp, kind)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shortRun = argc > 1 && std::string(argv[1]) == "--short";
    const bool tcp = argc > 1 && std::string(argv[argc - 1]) == "tcp";
    const bool roundsGiven = !shortRun && argc > (tcp ? 2 : 1);
    const int rounds = shortRun ? 3 : roundsGiven ? std::max(1, std::atoi(argv[1])) : 20;
    char pattern[] = "/tmp/tarvik-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    setenv("TARVIK_USER_REG", (dir + "/user.reg").c_str(), 1);
    setenv("TARVIK_MACHINE_REG", (dir + "/machine.reg").c_str(), 1);
    unsetenv("TARVIK_TRACE");
    tarvik::bench::InstructionCounter counter;
    if (!counter.Available())
        std::printf("instruction counts: the system gives no performance counter (callgrind gives them: see "
                    "README)\n");
    // Paced, a ten-line receipt takes seconds: fewer and shorter blocks.
    const bool ok = shortRun ? Run(dir, 0, rounds, 3, false, counter, tcp)
                             : Run(dir, 0, rounds, 10, true, counter, tcp) &&
                                   Run(dir, 9600, std::max(3, rounds / 4), 3, false, counter, tcp);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
