#include "tests/soak/soak.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "core/serial_link.h"
#include "core/status_word.h"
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
    const char* name;
    const char* line;  // empty: the line drops (hang-up)
    bool altersAnswers;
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
// plus the reads that found nothing (each read tries kReadAttempts times, waiting out the total
// time-out and the retry pause each time), plus the call's fixed pause. The driver gives up on
// the first exchange that fails, and only an ENQ exchange whose outcome nobody uses may fail
// before it: two failed reads, unless the call goes on past failed confirmations (the deposit
// lines of the staged close), each of which may cost two more.
uint64_t CallBoundUs(int32_t model, uint64_t bytesIn, uint64_t bytesOut, int delayMs, uint64_t failedReads,
                     uint64_t pauseMs) {
    const CommTimeouts t = PortTimeouts(model);
    const uint64_t failedReadUs = uint64_t{SerialLink::kReadAttempts} *
                                  (t.readTotalMultiplier + t.readTotalConstant + SerialLink::kRetryPauseMs) * 1000;
    const uint64_t byteUs = 10'000'000 / 9600 + 1;
    return failedReads * failedReadUs + bytesIn * (byteUs + uint64_t(delayMs) * 1000) + bytesOut * byteUs +
           pauseMs * 1000 + 1000;
}

std::string Money(int64_t grosze) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", grosze < 0 ? "-" : "", (long long)(std::llabs(grosze) / 100),
                  (long long)(std::llabs(grosze) % 100));
    return text;
}

// "SUMA PLN        12,34" in a printed document: the amount in grosze, or -1 when there is none.
int64_t PrintedSum(const std::string& document) {
    const std::size_t at = document.find("SUMA PLN");
    if (at == std::string::npos) return -1;
    const std::size_t end = document.find('\n', at);
    const std::string line = document.substr(at, end - at);
    const std::size_t comma = line.rfind(',');
    const std::size_t start = line.rfind(' ', comma) + 1;
    return std::stoll(line.substr(start, comma - start)) * 100 + std::stoll(line.substr(comma + 1));
}

class Soak {
public:
    explicit Soak(const SoakOptions& options)
        : options_(options), driver_(options.modelCode), os_(driver_.Os()), random_(options.seed) {}

    SoakFigures Run();

private:
    struct Operation {
        const char* name;
        std::function<int()> call;
        int weight;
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
    int AddPayment(bool valid);
    int AddPack(bool sold);
    int CloseReceiptEx();
    int DoReport(int kind);
    int ReportAsk();
    int Display(int which);
    int OpenDrawer();
    int Login();
    // The amount the registered payments must cover, as the driver counts it: the receipt's
    // total with the packs sold added and the packs returned taken off. A pack whose call failed
    // with 9 may or may not have been stored, so both bounds are kept.
    int64_t DueAtLeast() const { return receiptTotal_ + packsSold_ - packsReturned_ - packsReturnedMaybe_; }
    int64_t DueAtMost() const { return receiptTotal_ + packsSold_ + packsSoldMaybe_ - packsReturned_; }
    // The receipts the printer finished since the last look, with their totals in grosze.
    std::vector<int64_t> NewlyClosedReceipts();
    void CheckJournal(const char* name, int result);
    void CheckCarriedOut(const char* name, int result, const std::map<std::string, int>& before);
    // The printer's command families that stand for a call's success (empty: none is checked).
    std::vector<std::string> FamiliesOf(const std::string& name) const;
    int Sent(const std::string& family, const std::map<std::string, int>& before) const;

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
    // What the host registered for the extended close since the receipt was opened, in grosze.
    int64_t paid_ = 0;
    int paymentsAdded_ = 0;
    int64_t packsSold_ = 0, packsSoldMaybe_ = 0, packsReturned_ = 0, packsReturnedMaybe_ = 0;
    int packEntries_ = 0;
    bool closeShort_ = false;    // the last extended close had payments short of the amount due
    // Since the receipt was opened: no fault, no port released, every pack call and extended
    // close done, no payment form the single close cannot carry. The printer then holds exactly
    // what the host registered, and a covered extended close has no reason to fail.
    bool cleanReceipt_ = false;
    uint64_t extraFailedReads_ = 0;  // beyond two, for the call in progress
    uint64_t pauseMs_ = 0;           // the fixed pause of the call in progress
    // The receipts the journal shows closed since the last daily report, and their sum.
    int64_t sinceReportTotal_ = 0;
    int sinceReportCount_ = 0;
    std::size_t documentsSeen_ = 0;
    int faultCallsLeft_ = 0;
    uint64_t callNumber_ = 0;
};

void Soak::Violation(const std::string& what) {
    if (figures_.violations.size() < options_.maxViolations)
        figures_.violations.push_back("seed " + std::to_string(options_.seed) + " model " +
                                      std::to_string(options_.modelCode) + " call " + std::to_string(callNumber_) +
                                      (fault_ ? std::string(" (fault: ") + fault_->name + ")" : std::string()) +
                                      ": " + what);
}

int Soak::Call(const char* name, const std::function<int()>& call) {
    ++callNumber_;
    ++figures_.calls;
    ++figures_.callsPerFunction[name];
    const uint64_t start = os_.nowUs;
    const uint64_t in = os_.bytesToDriver;
    const uint64_t out = os_.bytesToPrinter;
    const auto& counts = os_.Printer().engine.Observed().familyCounts;
    const std::map<std::string, int> familiesBefore = counts;
    uint64_t commandsBefore = 0;
    for (const auto& [family, n] : counts)
        if (family != "#s") commandsBefore += n;

    extraFailedReads_ = 0;
    pauseMs_ = 0;
    if (fault_ || std::string(name) == "FP_RELEASEPORT") cleanReceipt_ = false;
    const int result = call();

    ++figures_.results[name][result];
    const uint64_t took = os_.nowUs - start;
    figures_.longestCallMs = std::max(figures_.longestCallMs, took / 1000);
    const uint64_t bound = CallBoundUs(options_.modelCode, os_.bytesToDriver - in, os_.bytesToPrinter - out,
                                       os_.Faults().byteDelayMs, 2 + extraFailedReads_, pauseMs_);
    if (took > bound)
        Violation(std::string(name) + " took " + std::to_string(took / 1000) + " ms, bound " +
                  std::to_string(bound / 1000) + " ms");
    if (result < 0 || result > 255) Violation(std::string(name) + " returned " + std::to_string(result));

    uint64_t commandsAfter = 0;
    for (const auto& [family, n] : counts)
        if (family != "#s") commandsAfter += n;
    if (result != 0 && commandsAfter > commandsBefore && os_.Printer().engine.LastError() == 0)
        ++figures_.carriedOutButReportedFailed;
    CheckCarriedOut(name, result, familiesBefore);
    CheckJournal(name, result);
    os_.Printer().model.TakePrinted();  // the paper is not kept
    return result;
}

int Soak::GetStatus(bool withWord) {
    uint32_t word = 0;
    const int result = FP_GETSTATUS(withWord ? &word : nullptr);
    if (!withWord) return result;
    const bool healthy = !fault_ && os_.Printer().engine.LastError() == 0;
    if (healthy && (result != 0 || (word & status_bits::Incomplete)))
        Violation("status on a healthy line: result " + std::to_string(result) + ", word " + std::to_string(word));
    if (result == 0 && !(word & status_bits::Incomplete) && !(fault_ && fault_->altersAnswers) &&
        options_.modelCode != 1) {
        // A complete reading reports the printer's DLE bits as the printer holds them.
        const emu::FaultPlan& f = os_.Faults();
        const bool notReady = word & status_bits::NotReady;
        const bool bit1 = word & status_bits::DleBit1;
        const bool bit0 = word & status_bits::DleBit0;
        if (notReady != f.busy || bit1 != f.paperOut || bit0 != f.mechanismError)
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

std::vector<std::string> Soak::FamiliesOf(const std::string& name) const {
    if (name == "FP_OPENRECEIPT") return {"$h"};
    if (name == "FP_ADDTORECEIPT") return {"$l"};
    if (name == "FP_CLOSERECEIPT" || name == "FP_CANCELRECEIPT") return {"$e"};
    // Packs are sale lines in one family, "$d" commands in the others.
    if (name == "FP_ADDPACK" || name == "FP_RETURNPACK") return {options_.modelCode == 3 ? "$l" : "$d"};
    // The last command of a close: the single summary, the staged close's end, or the plain close
    // (nothing registered, or payment lines turned down).
    if (name == "FP_CLOSERECEIPTEX") return {"$x", "$z", "$e"};
    if (name == "FP_SHOWDISPLAY" || name == "FP_CLEARDISPLAY" || name == "FP_SHOWCLOCK" || name == "FP_OPENDRAWER")
        return {"$d"};
    if (name == "FP_LOGIN") return {"#p"};
    return {};
}

int Soak::Sent(const std::string& family, const std::map<std::string, int>& before) const {
    const auto& after = os_.Printer().engine.Observed().familyCounts;
    const auto was = before.find(family);
    const auto now = after.find(family);
    return (now == after.end() ? 0 : now->second) - (was == before.end() ? 0 : was->second);
}

// A result 0 stands for a command the printer carried out: its frame arrived and the printer's
// last error is none. (A report gives 0 once its frame is written, whatever the printer made of
// it: those are counted apart, in DoReport.)
void Soak::CheckCarriedOut(const char* name, int result, const std::map<std::string, int>& before) {
    const std::vector<std::string> families = FamiliesOf(name);
    if (result != 0 || families.empty()) return;
    // (A model-4 display switched off in the settings sends nothing and gives 0; the in-process
    // settings never switch it off.)
    int sent = 0;
    for (const std::string& family : families) sent += Sent(family, before);
    if (sent == 0 || os_.Printer().engine.LastError() != 0)
        Violation(std::string(name) + " gave 0, but the printer did not carry out a " + families[0] +
                  " command (last error " + std::to_string(os_.Printer().engine.LastError()) + ")");
}

std::vector<int64_t> Soak::NewlyClosedReceipts() {
    const std::vector<std::string>& documents = os_.Printer().model.Documents();
    std::vector<int64_t> totals;
    for (; documentsSeen_ < documents.size(); ++documentsSeen_) {
        const std::string& d = documents[documentsSeen_];
        if (d.find("RAPORT FISKALNY DOBOWY") != std::string::npos) {
            // The printer's day totals, as its daily report prints them, are the receipts its
            // journal shows closed since the last one.
            ++figures_.dailyReports;
            const int64_t day = PrintedSum(d);
            if (day != sinceReportTotal_)
                Violation("the daily report's total " + Money(day) + " is not the " + std::to_string(sinceReportCount_) +
                          " receipts closed since the last one, " + Money(sinceReportTotal_));
            sinceReportTotal_ = 0;
            sinceReportCount_ = 0;
            continue;
        }
        if (d.find("PARAGON FISKALNY") == std::string::npos || d.find("PARAGON ANULOWANY") != std::string::npos)
            continue;
        const int64_t total = PrintedSum(d);
        if (total < 0) continue;
        totals.push_back(total);
        sinceReportTotal_ += total;
        ++sinceReportCount_;
    }
    return totals;
}

// Every receipt the driver reported closed is in the printer's journal with the total the host
// gave; a receipt the printer closed while the driver reported a failure is what the protocol
// cannot tell, and is counted.
void Soak::CheckJournal(const char* name, int result) {
    const std::vector<int64_t> closed = NewlyClosedReceipts();
    const bool isClose = std::string(name) == "FP_CLOSERECEIPT" || std::string(name) == "FP_CLOSERECEIPTEX";
    for (int64_t total : closed) {
        figures_.printerDayTotal += total;
        if (!isClose) Violation(std::string(name) + " left a closed receipt in the journal");
    }
    if (isClose && result == 0) {
        if (closed.size() != 1 || closed[0] != closingTotal_)
            Violation(std::string(name) + " gave 0, yet the journal shows " + std::to_string(closed.size()) +
                      " new receipts" + (closed.empty() ? "" : ", total " + std::to_string(closed[0])) +
                      " for a total of " + std::to_string(closingTotal_));
        else
            figures_.driverClosedTotal += closingTotal_;
        ++figures_.receiptsClosed;
    } else if (isClose && !closed.empty()) {
        // Payments short of the amount due never reach a closing command.
        if (closeShort_ && std::string(name) == "FP_CLOSERECEIPTEX")
            Violation("FP_CLOSERECEIPTEX with payments short of the amount due closed a receipt of " +
                      Money(closed[0]));
        ++figures_.closedButReportedFailed;
        figures_.undecidedTotal += closed[0];
    }
}

int Soak::OpenReceipt() {
    static const char* const kHeaders[] = {"", "Kasa 1", "Sklep \xAF\xF3\xB3\xE6", "Zmiana druga, stanowisko 14"};
    const char* a = kHeaders[Draw(std::size(kHeaders))];
    const char* b = kHeaders[Draw(std::size(kHeaders))];
    const int result = FP_OPENRECEIPT(int(std::strlen(a)), a, int(std::strlen(b)), b, 0, nullptr);
    // Every opening empties the payment and pack tables, whether or not it succeeds.
    paid_ = 0;
    paymentsAdded_ = 0;
    packsSold_ = packsSoldMaybe_ = packsReturned_ = packsReturnedMaybe_ = 0;
    packEntries_ = 0;
    if (result == 0) {
        receiptOpen_ = true;
        receiptTotal_ = 0;
        cleanReceipt_ = !fault_;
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

int Soak::AddPayment(bool valid) {
    static const char* const kNames[] = {"", "Karta", "Bon towarowy \xBF\xF3\xB3ty", "Przelew natychmiastowy"};
    const char* name = kNames[Draw(std::size(kNames))];
    // Forms 0 to 3 mostly: the single close carries no others, so forms 4 to 7 there leave the
    // printer short of what the driver counts as paid.
    const int form = valid ? static_cast<int>(Draw(10) < 8 ? Draw(4) : 4 + Draw(4)) : (Draw(2) ? 8 : -1);
    // Half the time the rest of the amount due and some change, otherwise a part of it.
    const int64_t rest = std::max<int64_t>(DueAtMost() - paid_, 0);
    const int64_t amount = Draw(2) ? rest + static_cast<int64_t>(Draw(2000)) : static_cast<int64_t>(Draw(rest + 1));
    const std::string text = Money(amount);
    const int result = FP_ADDPAYMENT(form, int(text.size()), text.c_str(), int(std::strlen(name)), name);
    // Recorded only, nothing sent: the result does not depend on the printer or the line.
    if (!valid && result != 24) Violation("FP_ADDPAYMENT for form " + std::to_string(form) + " gave " +
                                          std::to_string(result) + ", not 24");
    if (valid && result != 0 && result != 9)
        Violation("FP_ADDPAYMENT of " + text + " for form " + std::to_string(form) + " gave " + std::to_string(result));
    if (result == 0) {
        paid_ += amount;
        ++paymentsAdded_;
        if (form >= 4 && (options_.modelCode == 2 || options_.modelCode == 3)) cleanReceipt_ = false;
    }
    return result;
}

int Soak::AddPack(bool sold) {
    const int code = 1 + static_cast<int>(Draw(50));
    const int quantity = 1 + static_cast<int>(Draw(3));
    const int64_t price = 10 + static_cast<int64_t>(Draw(100));
    const std::string text = Money(price);
    // The tables hold 20 each; past 20 packs in all, what is stored is no longer followed.
    const bool full = packEntries_ >= 20;
    const int result = sold ? FP_ADDPACK(code, quantity, int(text.size()), text.c_str())
                            : FP_RETURNPACK(code, quantity, int(text.size()), text.c_str());
    if (options_.modelCode == 2 && result != 1)
        Violation(std::string(sold ? "FP_ADDPACK" : "FP_RETURNPACK") + " in the family without packs gave " +
                  std::to_string(result));
    if (result != 0) cleanReceipt_ = false;
    if (options_.modelCode == 2 || full) return result;
    // A pack is stored before it is sent, so it counts in the close whatever the printer said;
    // only a 9 leaves it open whether it was stored (refused before, or a failed write after).
    int64_t& sure = sold ? packsSold_ : packsReturned_;
    int64_t& maybe = sold ? packsSoldMaybe_ : packsReturnedMaybe_;
    if (result == 9)
        maybe += price * quantity;
    else
        sure += price * quantity;
    ++packEntries_;
    return result;
}

int Soak::CloseReceiptEx() {
    closingTotal_ = receiptTotal_;
    // Short: registered payments below the least the driver can count as due. Staged closes with
    // no payment do not compare, nor does the single close of family 3 without payments.
    closeShort_ = paymentsAdded_ > 0 && paid_ < DueAtLeast() - 1;
    const bool covered = paymentsAdded_ == 0 || paid_ >= DueAtMost();
    const bool full = packEntries_ >= 20;
    // The deposit lines of a staged close go on past failed confirmations.
    if (options_.modelCode != 2 && options_.modelCode != 3) extraFailedReads_ = 2 * (uint64_t(packEntries_) + 1);
    const std::string text = Money(closingTotal_);
    const int result = FP_CLOSERECEIPTEX(int(text.size()), text.c_str());
    if (closeShort_) {
        ++figures_.shortCloses;
        if (result == 0) Violation("FP_CLOSERECEIPTEX gave 0 with payments " + Money(paid_) + " short of " +
                                   Money(DueAtLeast()));
    } else if (!covered) {
        ++figures_.undecidedCoverCloses;  // a pack of unknown fate decides whether it is short
    }
    if (result == 0 && (paymentsAdded_ > 0 || packEntries_ > 0)) ++figures_.extendedClosed;
    if (cleanReceipt_ && receiptOpen_ && covered && !closeShort_ && !full) {
        ++figures_.cleanExtendedCloses;
        if (result != 0)
            Violation("FP_CLOSERECEIPTEX of a receipt built on a healthy line, payments " + Money(paid_) + " of " +
                      Money(DueAtMost()) + " due, " + std::to_string(packEntries_) + " packs, gave " +
                      std::to_string(result));
    }
    if (result != 0) cleanReceipt_ = false;
    if (result == 0) receiptOpen_ = false;
    return result;
}

// 1: daily; 2: a period with valid dates; 3: a period with an invalid date; 4: an unknown type.
int Soak::DoReport(int kind) {
    static const char* const kValid[][2] = {{"1/10/2008", "31/10/2008"}, {"5/1/1999", "7/1/2000"},
                                            {"29/2/2024", "1/3/2024"}};
    static const char* const kInvalid[] = {"32/1/2008", "1/13/2008", "1/1/1949", "1/1/2050", "1/2008", "", "x/y/z"};
    const std::map<std::string, int> before = os_.Printer().engine.Observed().familyCounts;
    const uint64_t sentBefore = os_.bytesToPrinter;
    int result;
    if (kind == 1) {
        result = FP_DOREPORT(1, 0, nullptr, 0, nullptr);
    } else if (kind == 2) {
        const auto& dates = kValid[Draw(std::size(kValid))];
        result = FP_DOREPORT(2, int(std::strlen(dates[0])), dates[0], int(std::strlen(dates[1])), dates[1]);
    } else if (kind == 3) {
        const char* bad = kInvalid[Draw(std::size(kInvalid))];
        const char* good = kValid[0][0];
        const bool first = Draw(2);
        result = FP_DOREPORT(2, int(std::strlen(first ? bad : good)), first ? bad : good,
                             int(std::strlen(first ? good : bad)), first ? good : bad);
        if (result == 0 || Sent("#o", before) != 0)
            Violation(std::string("FP_DOREPORT with the date ") + bad + " gave " + std::to_string(result) +
                      " and sent " + std::to_string(Sent("#o", before)) + " period reports");
    } else {
        result = FP_DOREPORT(Draw(2) ? 3 : 0, 0, nullptr, 0, nullptr);
        if (result != 1 || os_.bytesToPrinter != sentBefore)
            Violation("FP_DOREPORT of an unknown type gave " + std::to_string(result) + " and wrote " +
                      std::to_string(os_.bytesToPrinter - sentBefore) + " bytes");
    }
    // A report is not confirmed: 0 once its frame is written. The printer may still have refused
    // it or never seen it; counted, as the interface cannot say.
    if ((kind == 1 || kind == 2) && result == 0 &&
        (Sent(kind == 1 ? "#r" : "#o", before) == 0 || os_.Printer().engine.LastError() != 0))
        ++figures_.reportsNotCarriedOut;
    return result;
}

int Soak::ReportAsk() {
    static const char kDaily[] = "Raport dobowy";
    static const char kPeriod[] = "Raport szczeg\xF3\xB3owy";
    const int types[] = {1, 2, 0, 3, 255, 257, 258};
    const int sizes[] = {0, 1, 5, 13, 14, 18, 19, 64};
    const int type = types[Draw(std::size(types))];
    const int size = sizes[Draw(std::size(sizes))];
    // Exactly as long as the host says: a write past it is a sanitizer finding.
    std::unique_ptr<char[]> name(new char[std::max(size, 1)]);
    std::memset(name.get(), 0x5A, std::max(size, 1));
    unsigned char flag = 0x5A;
    FP_REPORTASK(type, size, size > 0 ? name.get() : nullptr, &flag);
    const int low = type & 0xFF;
    const char* expected = low == 1 ? kDaily : low == 2 ? kPeriod : "";
    const std::size_t want = std::min<std::size_t>(std::strlen(expected) + 1, std::size_t(size));
    if (flag != (low == 2 ? 1 : 0) || (size > 0 && std::memcmp(name.get(), expected, want) != 0))
        Violation("FP_REPORTASK type " + std::to_string(type) + " size " + std::to_string(size) + ": flag " +
                  std::to_string(flag) + ", name " + std::string(name.get(), std::size_t(size)));
    return 0;
}

// 0: text, 1: cleared, 2: the clock. Each cancels a receipt the printer holds.
int Soak::Display(int which) {
    static const char* const kLines[] = {"", "Razem", "Do zap\xB3" "aty 12,50 z\xB3", "Dzi\xEAkujemy, zapraszamy ponownie"};
    int result;
    if (which == 0) {
        const char* a = kLines[Draw(std::size(kLines))];
        const char* b = kLines[Draw(std::size(kLines))];
        pauseMs_ = 1000;
        result = FP_SHOWDISPLAY(int(std::strlen(a)), a, int(std::strlen(b)), b, 0, 0);
    } else {
        result = which == 1 ? FP_CLEARDISPLAY() : FP_SHOWCLOCK();
    }
    // Done: the receipt the host had open was cancelled first (or the printer had none).
    if (result == 0) receiptOpen_ = false;
    return result;
}

int Soak::OpenDrawer() { return FP_OPENDRAWER(static_cast<int>(Draw(3))); }

int Soak::Login() {
    static const char* const kNumbers[] = {"", "7", "12", "0042-x"};
    static const char* const kNames[] = {"", "Anna", "\xA3ukasz \xAF" "ak", "Kasjer zmiany nocnej numer dwa"};
    const char* number = kNumbers[Draw(std::size(kNumbers))];
    const char* name = kNames[Draw(std::size(kNames))];
    pauseMs_ = 1000;
    const int result = FP_LOGIN(int(std::strlen(number)), number, int(std::strlen(name)), name);
    // Like the display calls, the login cancels a receipt the printer holds.
    if (result == 0) receiptOpen_ = false;
    return result;
}

void Soak::StartFault() {
    fault_ = &kFaults[Draw(std::size(kFaults))];
    faultCallsLeft_ = 1 + static_cast<int>(Draw(4));
    ++figures_.faultEpisodes;
    ++figures_.faultsPerKind[fault_->name];
    std::string line = fault_->line;
    if (std::string(fault_->name) == "hang-up") {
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
    lastFault_ = fault_->name;
    fault_ = nullptr;
    Recover();
}

// Once the fault ends, releasing the port and starting again always works.
void Soak::Recover() {
    ++figures_.recoveries;
    const int released = Call("FP_RELEASEPORT", [] { return FP_RELEASEPORT(); });
    if (released != 0) Violation("FP_RELEASEPORT after a fault gave " + std::to_string(released));
    uint32_t word = 0;
    const int status = Call("FP_GETSTATUS", [&] { return FP_GETSTATUS(&word); });
    const int64_t lastError = os_.Printer().engine.LastError();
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
        {"FP_ADDPAYMENT", [this] { return AddPayment(true); }, 1},
        {"FP_DOREPORT", [this] { return DoReport(1); }, 1},
        {"FP_DOREPORT", [this] { return DoReport(2); }, 1},
        {"FP_DOREPORT", [this] { return DoReport(3); }, 1},
        {"FP_DOREPORT", [this] { return DoReport(4); }, 1},
        {"FP_REPORTASK", [this] { return ReportAsk(); }, 1},
        {"FP_SHOWDISPLAY", [this] { return Display(0); }, 1},
        {"FP_CLEARDISPLAY", [this] { return Display(1); }, 1},
        {"FP_SHOWCLOCK", [this] { return Display(2); }, 1},
        {"FP_OPENDRAWER", [this] { return OpenDrawer(); }, 1},
        {"FP_LOGIN", [this] { return Login(); }, 1},
    };
    const std::vector<Operation> inReceipt = {
        {"FP_GETSTATUS", [this] { return GetStatus(true); }, 2},
        {"FP_ADDTORECEIPT", [this] { return AddLine(true); }, 16},
        {"FP_CLOSERECEIPT", [this] { return CloseReceipt(true); }, 3},
        {"FP_CLOSERECEIPT", [this] { return CloseReceipt(false); }, 1},
        {"FP_CANCELRECEIPT", [this] { return CancelReceipt(); }, 1},
        {"FP_OPENRECEIPT", [this] { return OpenReceipt(); }, 1},
        {"FP_RELEASEPORT", [] { return FP_RELEASEPORT(); }, 1},
        {"FP_ADDPAYMENT", [this] { return AddPayment(true); }, 8},
        {"FP_ADDPAYMENT", [this] { return AddPayment(false); }, 1},
        {"FP_ADDPACK", [this] { return AddPack(true); }, 3},
        {"FP_RETURNPACK", [this] { return AddPack(false); }, 2},
        {"FP_CLOSERECEIPTEX", [this] { return CloseReceiptEx(); }, 4},
        {"FP_OPENDRAWER", [this] { return OpenDrawer(); }, 1},
        // These cancel the receipt the printer holds, by design.
        {"FP_SHOWDISPLAY", [this] { return Display(0); }, 1},
        {"FP_CLEARDISPLAY", [this] { return Display(1); }, 1},
        {"FP_SHOWCLOCK", [this] { return Display(2); }, 1},
        {"FP_LOGIN", [this] { return Login(); }, 1},
    };

    while (figures_.calls < options_.calls && figures_.violations.size() < options_.maxViolations) {
        if (!fault_ && Draw(100) < uint64_t(options_.faultPercent)) StartFault();
        const std::vector<Operation>& choice = receiptOpen_ ? inReceipt : operations;
        int totalWeight = 0;
        for (const Operation& op : choice) totalWeight += op.weight;
        int pick = static_cast<int>(Draw(totalWeight));
        const Operation* op = &choice[0];
        for (const Operation& candidate : choice) {
            if (pick < candidate.weight) {
                op = &candidate;
                break;
            }
            pick -= candidate.weight;
        }
        Call(op->name, op->call);
        if (fault_ && --faultCallsLeft_ == 0) EndFault();
    }
    if (fault_) EndFault();
    // The printer's day total (the journal's closed receipts) is what the driver reported closed
    // plus what it could not tell.
    if (figures_.printerDayTotal != figures_.driverClosedTotal + figures_.undecidedTotal)
        Violation("the journal's day total " + Money(figures_.printerDayTotal) + " is not the receipts reported "
                  "closed " + Money(figures_.driverClosedTotal) + " plus the undecided " +
                  Money(figures_.undecidedTotal));
    figures_.virtualMs = os_.nowUs / 1000;
    return figures_;
}

}  // namespace

SoakFigures RunSoak(const SoakOptions& options) { return Soak(options).Run(); }

}  // namespace tarvik::soak
