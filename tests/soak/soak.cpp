#include "tests/soak/soak.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    int OpenReceipt();
    int AddLine(bool anyRate);
    int CloseReceipt(bool rightTotal);
    int CancelReceipt();
    // The receipts the printer finished since the last look, with their totals in grosze.
    std::vector<int64_t> NewlyClosedReceipts();
    void CheckJournal(const char* name, int result);
    void CheckCarriedOut(const char* name, int result, const std::map<std::string, int>& before);

    SoakOptions options_;
    InProcessDriver driver_;
    InProcessPlatform& os_;
    std::mt19937_64 random_;
    SoakFigures figures_;
    const FaultKind* fault_ = nullptr;
    std::string lastFault_;

    // The receipt as the host sees it: open since its opening was confirmed, with the values of
    // its confirmed lines.
    bool receiptOpen_ = false;
    int64_t receiptTotal_ = 0;
    int64_t closingTotal_ = 0;  // the total the last close passed
    std::size_t documentsSeen_ = 0;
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
    const std::map<std::string, int> familiesBefore = counts;
    uint64_t commandsBefore = 0;
    for (const auto& [family, n] : counts)
        if (family != "#s") commandsBefore += n;

    const int result = call();

    ++figures_.Results[name][result];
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
    CheckCarriedOut(name, result, familiesBefore);
    CheckJournal(name, result);
    os_.Printer().Model.TakePrinted();  // the paper is not kept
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

// A result 0 stands for a command the printer carried out: its frame arrived and the printer's
// last error is none.
void Soak::CheckCarriedOut(const char* name, int result, const std::map<std::string, int>& before) {
    static const std::map<std::string, std::string> kFamily = {
        {"FP_OPENRECEIPT", "$h"}, {"FP_ADDTORECEIPT", "$l"}, {"FP_CLOSERECEIPT", "$e"}, {"FP_CANCELRECEIPT", "$e"}};
    const auto family = kFamily.find(name);
    if (result != 0 || family == kFamily.end()) return;
    const auto& after = os_.Printer().Engine.Observed().family_counts;
    const auto was = before.find(family->second);
    const auto now = after.find(family->second);
    const int sent = (now == after.end() ? 0 : now->second) - (was == before.end() ? 0 : was->second);
    if (sent == 0 || os_.Printer().Engine.LastError() != 0)
        Violation(std::string(name) + " gave 0, but the printer did not carry out a " + family->second +
                  " command (last error " + std::to_string(os_.Printer().Engine.LastError()) + ")");
}

std::vector<int64_t> Soak::NewlyClosedReceipts() {
    const std::vector<std::string>& documents = os_.Printer().Model.Documents();
    std::vector<int64_t> totals;
    for (; documentsSeen_ < documents.size(); ++documentsSeen_) {
        const std::string& d = documents[documentsSeen_];
        if (d.find("PARAGON FISKALNY") == std::string::npos || d.find("PARAGON ANULOWANY") != std::string::npos)
            continue;
        const std::size_t at = d.find("SUMA PLN");
        if (at == std::string::npos) continue;
        // "SUMA PLN        12,34": złote, a comma, two digits of grosze.
        const std::size_t end = d.find('\n', at);
        const std::string line = d.substr(at, end - at);
        const std::size_t comma = line.rfind(',');
        const std::size_t start = line.rfind(' ', comma) + 1;
        totals.push_back(std::stoll(line.substr(start, comma - start)) * 100 + std::stoll(line.substr(comma + 1)));
    }
    return totals;
}

// Every receipt the driver reported closed is in the printer's journal with the total the host
// gave; a receipt the printer closed while the driver reported a failure is what the protocol
// cannot tell, and is counted.
void Soak::CheckJournal(const char* name, int result) {
    const std::vector<int64_t> closed = NewlyClosedReceipts();
    const bool isClose = std::string(name) == "FP_CLOSERECEIPT";
    for (int64_t total : closed) {
        figures_.PrinterDayTotal += total;
        if (!isClose) Violation(std::string(name) + " left a closed receipt in the journal");
    }
    if (isClose && result == 0) {
        if (closed.size() != 1 || closed[0] != closingTotal_)
            Violation("FP_CLOSERECEIPT gave 0, yet the journal shows " + std::to_string(closed.size()) +
                      " new receipts" + (closed.empty() ? "" : ", total " + std::to_string(closed[0])) +
                      " for a total of " + std::to_string(closingTotal_));
        else
            figures_.DriverClosedTotal += closingTotal_;
        ++figures_.ReceiptsClosed;
    } else if (isClose && !closed.empty()) {
        ++figures_.ClosedButReportedFailed;
        figures_.UndecidedTotal += closed[0];
    }
}

int Soak::OpenReceipt() {
    static const char* const kHeaders[] = {"", "Kasa 1", "Sklep \xAF\xF3\xB3\xE6", "Zmiana druga, stanowisko 14"};
    const char* a = kHeaders[Draw(std::size(kHeaders))];
    const char* b = kHeaders[Draw(std::size(kHeaders))];
    const int result = FP_OPENRECEIPT(int(std::strlen(a)), a, int(std::strlen(b)), b, 0, nullptr);
    if (result == 0) {
        receiptOpen_ = true;
        receiptTotal_ = 0;
    }
    return result;
}

int Soak::AddLine(bool anyRate) {
    static const char* const kNames[] = {"Chleb", "Mleko 2%", "Ser \xBF\xF3\xB3ty", "Woda mineralna 1,5 l"};
    // Rate E is not defined in the printer: a line the printer refuses.
    static const char* const kRates[] = {"A", "B", "C", "D", "G", "A", "B", "E"};
    const char* name = kNames[Draw(std::size(kNames))];
    const char* rate = kRates[Draw(anyRate ? std::size(kRates) : 5)];
    const int64_t price = 1 + static_cast<int64_t>(Draw(20000));
    const int64_t quantity = 1 + static_cast<int64_t>(Draw(5));
    const int64_t value = price * quantity;
    char priceText[48], quantityText[24], valueText[48];
    std::snprintf(priceText, sizeof priceText, "%lld.%02lld", (long long)(price / 100), (long long)(price % 100));
    std::snprintf(quantityText, sizeof quantityText, "%lld", (long long)quantity);
    std::snprintf(valueText, sizeof valueText, "%lld.%02lld", (long long)(value / 100), (long long)(value % 100));
    const int result = FP_ADDTORECEIPT(int(std::strlen(name)), name, int(std::strlen(quantityText)), quantityText, 3,
                                       "szt", int(std::strlen(priceText)), priceText, 1, rate,
                                       int(std::strlen(valueText)), valueText);
    if (result == 0) receiptTotal_ += value;
    if (result == 0 && std::string(rate) == "E") Violation("a sale line at the undefined rate E gave 0");
    return result;
}

int Soak::CloseReceipt(bool rightTotal) {
    // A wrong total (a złoty more) is refused by the printer.
    closingTotal_ = receiptTotal_ + (rightTotal ? 0 : 100);
    char totalText[32];
    std::snprintf(totalText, sizeof totalText, "%lld.%02lld", (long long)(closingTotal_ / 100),
                  (long long)(closingTotal_ % 100));
    const int result = FP_CLOSERECEIPT(int(std::strlen(totalText)), totalText, 0, nullptr, 0, nullptr, 0, nullptr);
    if (result == 0) receiptOpen_ = false;
    return result;
}

int Soak::CancelReceipt() {
    const int result = FP_CANCELRECEIPT();
    if (result == 0) receiptOpen_ = false;
    return result;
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
        Violation("status after recovery from " + lastFault_ + ": result " + std::to_string(status) + ", word " +
                  std::to_string(word));
    // And a new receipt goes through: opened, one line at a defined rate, closed.
    const int opened = Call("FP_OPENRECEIPT", [this] { return OpenReceipt(); });
    const int line = opened == 0 ? Call("FP_ADDTORECEIPT", [this] { return AddLine(false); }) : -1;
    const int closed = opened == 0 && line == 0 ? Call("FP_CLOSERECEIPT", [this] { return CloseReceipt(true); }) : -1;
    if (opened != 0 || line != 0 || closed != 0)
        Violation("a new receipt after " + lastFault_ + ": open " + std::to_string(opened) + ", line " +
                  std::to_string(line) + ", close " + std::to_string(closed));
}

SoakFigures Soak::Run() {
    // Weights with no receipt open, and with one open.
    const std::vector<Operation> operations = {
        {"FP_GETSTATUS", [this] { return GetStatus(true); }, 3},
        {"FP_GETSTATUS", [this] { return GetStatus(false); }, 1},
        {"FP_RELEASEPORT", [] { return FP_RELEASEPORT(); }, 1},
        {"FP_DRIVERINFO", [this] { return DriverInfo(); }, 1},
        {"FP_ERRINFO", [this] { return ErrInfo(); }, 1},
        {"FP_OPENRECEIPT", [this] { return OpenReceipt(); }, 8},
        {"FP_CANCELRECEIPT", [this] { return CancelReceipt(); }, 1},
    };
    const std::vector<Operation> inReceipt = {
        {"FP_GETSTATUS", [this] { return GetStatus(true); }, 2},
        {"FP_ADDTORECEIPT", [this] { return AddLine(true); }, 16},
        {"FP_CLOSERECEIPT", [this] { return CloseReceipt(true); }, 3},
        {"FP_CLOSERECEIPT", [this] { return CloseReceipt(false); }, 1},
        {"FP_CANCELRECEIPT", [this] { return CancelReceipt(); }, 1},
        {"FP_OPENRECEIPT", [this] { return OpenReceipt(); }, 1},
        {"FP_RELEASEPORT", [] { return FP_RELEASEPORT(); }, 1},
    };

    while (figures_.Calls < options_.Calls && figures_.Violations.size() < options_.MaxViolations) {
        if (!fault_ && Draw(100) < uint64_t(options_.FaultPercent)) StartFault();
        const std::vector<Operation>& choice = receiptOpen_ ? inReceipt : operations;
        int totalWeight = 0;
        for (const Operation& op : choice) totalWeight += op.Weight;
        int pick = static_cast<int>(Draw(totalWeight));
        const Operation* op = &choice[0];
        for (const Operation& candidate : choice) {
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
