#include "tests/soak/soak.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "core/serial_link.h"
#include "services/status_word.h"
#include "tarvik/fp.h"
#include "tests/inprocess/inprocess_driver.h"

namespace tarvik::soak {
namespace {

using inprocess::InProcessDriver;
using inprocess::InProcessPlatform;

// A fault episode: a line of the printer's fault language. `altersAnswers` marks the faults after
// which the driver may fairly misread the printer's state (it sees other bytes than the status),
// so the status bits are not held against the printer's own state while they last.
struct FaultKind {
    const char* Name;
    const char* Line;  // empty: the line drops (hang-up)
    bool AltersAnswers;
};

constexpr FaultKind kFaults[] = {
    {"silence", "silent all", true},
    {"silent DLE", "silent dle", true},
    {"silent ENQ", "silent enq", true},
    {"silent error query", "silent query", true},
    {"garbage", "garbage 41 1b 50", true},
    {"wrong DLE answer", "dle-answer 3f", true},
    {"wrong ENQ answer", "enq-answer 60", true},
    {"cut error reply", "truncate on", true},
    {"slow printer", "delay 40", false},
    {"error replies", "", false},  // "error N next K", drawn per episode
    {"refused start command", "error 16 family #e", false},
    {"busy", "busy on", false},
    {"paper out", "paper-out on", false},
    {"mechanism fault", "mechanism on", false},
    {"hang-up", "", true},
};
constexpr int kErrorNumbers[] = {1, 2, 3, 4, 14, 16, 17, 19, 20, 21, 22, 23, 25, 27, 29, 35, 40, 141, 999, -5};

// The longest a call may take: the answers it got, paced by the line and the printer's delay,
// plus at most two reads that found nothing (each read tries kReadAttempts times, waiting out the
// total time-out and the retry pause each time). The driver gives up on the first exchange that
// fails, and only an ENQ exchange whose outcome nobody uses may fail before it.
uint64_t CallBoundUs(int32_t model, uint64_t bytesIn, uint64_t bytesOut, int delayMs) {
    const CommTimeouts t = PortTimeouts(model);
    const uint64_t failedReadUs = uint64_t{SerialLink::kReadAttempts} *
                                  (t.ReadTotalMultiplier + t.ReadTotalConstant + SerialLink::kRetryPauseMs) * 1000;
    const uint64_t byteUs = 10'000'000 / 9600 + 1;
    return 2 * failedReadUs + bytesIn * (byteUs + uint64_t(delayMs) * 1000) + bytesOut * byteUs + 1000;
}

class Soak {
public:
    explicit Soak(const SoakOptions& options)
        : options_(options), driver_(options.ModelCode), os_(driver_.Os()), random_(options.Seed) {}

    SoakFigures Run();

private:
    struct Operation {
        const char* Name;
        std::function<int()> Call;
        int Weight;
    };

    uint64_t Draw(uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random_); }
    void StartFault();
    void EndFault();
    void Recover();
    int Call(const char* name, const std::function<int()>& call);
    void Violation(const std::string& what);

    int GetStatus(bool withWord);
    int DriverInfo();
    int ErrInfo();

    SoakOptions options_;
    InProcessDriver driver_;
    InProcessPlatform& os_;
    std::mt19937_64 random_;
    SoakFigures figures_;
    const FaultKind* fault_ = nullptr;
    std::string lastFault_;
    int faultCallsLeft_ = 0;
    uint64_t callNumber_ = 0;
};

void Soak::Violation(const std::string& what) {
    if (figures_.Violations.size() < options_.MaxViolations)
        figures_.Violations.push_back("seed " + std::to_string(options_.Seed) + " model " +
                                      std::to_string(options_.ModelCode) + " call " + std::to_string(callNumber_) +
                                      (fault_ ? std::string(" (fault: ") + fault_->Name + ")" : std::string()) +
                                      ": " + what);
}

int Soak::Call(const char* name, const std::function<int()>& call) {
    ++callNumber_;
    ++figures_.Calls;
    ++figures_.CallsPerFunction[name];
    const uint64_t start = os_.NowUs;
    const uint64_t in = os_.BytesToDriver;
    const uint64_t out = os_.BytesToPrinter;
    const auto& counts = os_.Printer().Engine.Observed().family_counts;
    uint64_t commandsBefore = 0;
    for (const auto& [family, n] : counts)
        if (family != "#s") commandsBefore += n;

    const int result = call();

    ++figures_.Results[result];
    const uint64_t took = os_.NowUs - start;
    figures_.LongestCallMs = std::max(figures_.LongestCallMs, took / 1000);
    const uint64_t bound = CallBoundUs(options_.ModelCode, os_.BytesToDriver - in, os_.BytesToPrinter - out,
                                       os_.Faults().byte_delay_ms);
    if (took > bound)
        Violation(std::string(name) + " took " + std::to_string(took / 1000) + " ms, bound " +
                  std::to_string(bound / 1000) + " ms");
    if (result < 0 || result > 255) Violation(std::string(name) + " returned " + std::to_string(result));

    uint64_t commandsAfter = 0;
    for (const auto& [family, n] : counts)
        if (family != "#s") commandsAfter += n;
    if (result != 0 && commandsAfter > commandsBefore && os_.Printer().Engine.LastError() == 0)
        ++figures_.CarriedOutButReportedFailed;
    return result;
}

int Soak::GetStatus(bool withWord) {
    uint32_t word = 0;
    const int result = FP_GETSTATUS(withWord ? &word : nullptr);
    if (!withWord) return result;
    const bool healthy = !fault_ && os_.Printer().Engine.LastError() == 0;
    if (healthy && (result != 0 || (word & status_bits::Incomplete)))
        Violation("status on a healthy line: result " + std::to_string(result) + ", word " + std::to_string(word));
    if (result == 0 && !(word & status_bits::Incomplete) && !(fault_ && fault_->AltersAnswers) &&
        options_.ModelCode != 1) {
        // A complete reading reports the printer's DLE bits as the printer holds them.
        const emu::FaultPlan& f = os_.Faults();
        const bool notReady = word & status_bits::NotReady;
        const bool bit1 = word & status_bits::DleBit1;
        const bool bit0 = word & status_bits::DleBit0;
        if (notReady != f.busy || bit1 != f.paper_out || bit0 != f.mechanism_error)
            Violation("status word " + std::to_string(word) + " disagrees with the printer's DLE status");
    }
    return result;
}

int Soak::DriverInfo() {
    // Buffers exactly as long as the host says, so that a write past one is a sanitizer finding.
    const int lengths[] = {-70000, -1, 0, 1, 2, 5, 17, 40, 255, 65537};
    auto field = [&](std::unique_ptr<char[]>& buffer) {
        const int length = lengths[Draw(std::size(lengths))];
        const int16_t low = static_cast<int16_t>(length & 0xFFFF);
        if (Draw(8) == 0 || low <= 0) return std::pair<int, char*>(length, Draw(2) ? nullptr : buffer.get());
        buffer.reset(new char[low]);
        return std::pair<int, char*>(length, buffer.get());
    };
    std::unique_ptr<char[]> a, b, c;
    const auto desc = field(a);
    const auto ver = field(b);
    const auto name = field(c);
    return FP_DRIVERINFO(desc.first, desc.second, ver.first, ver.second, name.first, name.second);
}

int Soak::ErrInfo() {
    const int codes[] = {0, 1, 5, 9, 26, 27, 255, 256, -1, 65536 + 5};
    const int lengths[] = {-3, 0, 1, 2, 10, 300, 65536 + 4};
    const int code = codes[Draw(std::size(codes))];
    const int length = lengths[Draw(std::size(lengths))];
    const int16_t low = static_cast<int16_t>(length & 0xFFFF);
    // Exactly as long as the host says: a write past it is a sanitizer finding. (A message as
    // long as the buffer or longer comes without a zero byte, as the interface has it.)
    std::unique_ptr<char[]> buffer(low > 0 ? new char[low] : nullptr);
    FP_ERRINFO(code, length, buffer.get());
    return 0;
}

void Soak::StartFault() {
    fault_ = &kFaults[Draw(std::size(kFaults))];
    faultCallsLeft_ = 1 + static_cast<int>(Draw(4));
    ++figures_.FaultEpisodes;
    ++figures_.FaultsPerKind[fault_->Name];
    std::string line = fault_->Line;
    if (std::string(fault_->Name) == "hang-up") {
        os_.SetHangup(true);
        return;
    }
    if (line.empty())
        line = "error " + std::to_string(kErrorNumbers[Draw(std::size(kErrorNumbers))]) + " next " +
               std::to_string(1 + Draw(3));
    std::string message;
    if (!os_.Faults().Apply(line, &message)) Violation("fault line refused: " + message);
}

void Soak::EndFault() {
    std::string message;
    os_.Faults().Apply("clear", &message);
    os_.SetHangup(false);
    lastFault_ = fault_->Name;
    fault_ = nullptr;
    Recover();
}

// Once the fault ends, releasing the port and starting again always works.
void Soak::Recover() {
    ++figures_.Recoveries;
    const int released = Call("FP_RELEASEPORT", [] { return FP_RELEASEPORT(); });
    if (released != 0) Violation("FP_RELEASEPORT after a fault gave " + std::to_string(released));
    uint32_t word = 0;
    const int status = Call("FP_GETSTATUS", [&] { return FP_GETSTATUS(&word); });
    const int64_t lastError = os_.Printer().Engine.LastError();
    if (lastError == 0 && (status != 0 || (word & status_bits::Incomplete)))
 Violation("status after recovery from " + lastFault_ + ": result " + std::to_string(status) + ", word " + std::to_string(word));
}

SoakFigures Soak::Run() {
    const std::vector<Operation> operations = {
        {"FP_GETSTATUS", [this] { return GetStatus(true); }, 6},
        {"FP_GETSTATUS", [this] { return GetStatus(false); }, 1},
        {"FP_RELEASEPORT", [] { return FP_RELEASEPORT(); }, 1},
        {"FP_DRIVERINFO", [this] { return DriverInfo(); }, 1},
        {"FP_ERRINFO", [this] { return ErrInfo(); }, 1},
    };
    int totalWeight = 0;
    for (const Operation& op : operations) totalWeight += op.Weight;

    while (figures_.Calls < options_.Calls && figures_.Violations.size() < options_.MaxViolations) {
        if (!fault_ && Draw(100) < uint64_t(options_.FaultPercent)) StartFault();
        int pick = static_cast<int>(Draw(totalWeight));
        const Operation* op = &operations[0];
        for (const Operation& candidate : operations) {
            if (pick < candidate.Weight) {
                op = &candidate;
                break;
            }
            pick -= candidate.Weight;
        }
        Call(op->Name, op->Call);
        if (fault_ && --faultCallsLeft_ == 0) EndFault();
    }
    if (fault_) EndFault();
    figures_.VirtualMs = os_.NowUs / 1000;
    return figures_;
}

}  // namespace

SoakFigures RunSoak(const SoakOptions& options) { return Soak(options).Run(); }

}  // namespace tarvik::soak
