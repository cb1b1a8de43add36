/*
 * Makes one Call against a Printer. Run first refuses a call that has a text longer than
 * kMostTextBytes, or fewer numbers than its function reads. Make then passes the call to Code,
 * which picks the matching Printer operation for the function. Texts reach the printer as
 * string_views over the call's Windows-1250 strings, and absent ones as empty views. FP_REPORTASK,
 * FP_DRIVERINFO and FP_ERRINFO fill result texts instead of a result code. Any exception except a
 * thread's forced unwind becomes code 9, and every nonzero code gets the driver's message in
 * UTF-8.
 */
#include "plan/driver_executor.h"

#include <cxxabi.h>

#include <algorithm>
#include <string_view>

#include "core/result_messages.h"
#include "plan/arguments.h"
#include "plan/text_encoding.h"

namespace tarvik::plan {
namespace {

// The call's arguments as the printer takes them: an absent text is a default std::string_view.
struct Arguments {
    // Holds a reference, so an Arguments must not outlive its Call. Make builds one for the length
    // of a single call only.
    const Call& call;
    std::string_view Text(size_t i) const {
        // An index past the end of the list and a nullopt entry both give a default view: a null
        // pointer with length 0, as call.h describes.
        return i < call.texts.size() && call.texts[i] ? std::string_view(*call.texts[i]) : std::string_view();
    }
    // The index is not checked here. Run has already made sure the list holds at least
    // NumbersNeeded(function) numbers.
    int32_t Number(size_t i) const { return call.numbers[i]; }
};

// The numbers a function takes; its texts may be absent, its numbers may not.
size_t NumbersNeeded(Function function) {
    // Each count is the highest number index that Code reads, plus one. For example, AddPack reads
    // Number(0) and Number(1), so it needs 2.
    switch (function) {
        case Function::ReportAsk: case Function::DoReport: case Function::AddPayment: case Function::ErrInfo: return 1;
        case Function::AddPack: case Function::ReturnPack: return 2;
        default: return 0;
    }
}

// What FP_DRIVERINFO writes into buffers of 255, 63 and 63 bytes.
void DriverInfo(Printer& printer, CallResult* result) {
    // The description is cut to 255 bytes, and the version and short name to 63 bytes, to fit the
    // entry point's buffers.
    constexpr size_t kVersionRoom = 63;
    const DriverTexts texts = printer.DriverInfo();
    const std::optional<std::string> version = printer.FileVersionText();
    const std::string shown = version ? version->substr(0, kVersionRoom) : kFallbackVersion;
    result->hasCode = false;
    result->code = version ? static_cast<int>(shown.size()) : 0;
    result->texts = {Windows1250ToUtf8(std::string(texts.description).substr(0, 255)), shown,
                     Windows1250ToUtf8(std::string(texts.shortName).substr(0, kVersionRoom))};
}

Result Code(Printer& printer, const Arguments& a, CallResult* result) {
    switch (a.call.function) {
        // GetStatus writes the status word straight into the result through the reference.
        case Function::GetStatus: return printer.GetStatus(result->statusWord);
        case Function::OpenReceipt: return printer.OpenReceipt(a.Text(0), a.Text(1), a.Text(2));
        case Function::AddToReceipt:
            return printer.AddToReceipt({a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5)});
        case Function::CloseReceipt: return printer.CloseReceipt(a.Text(0), a.Text(1), a.Text(2), a.Text(3));
        case Function::CancelReceipt: return printer.CancelReceipt();
        case Function::DoReport: return printer.DoReport(a.Number(0), a.Text(0), a.Text(1));
        case Function::ClearDisplay: return printer.ClearDisplay();
        case Function::ShowDisplay: return printer.ShowDisplay(a.Text(0), a.Text(1));
        case Function::ShowClock: return printer.ShowClock();
        case Function::OpenDrawer: return printer.OpenDrawer();
        case Function::OpenReceiptNum: return printer.OpenReceiptNum(a.Text(0));
        case Function::Login: return printer.Login(a.Text(0), a.Text(1));
        case Function::AddPayment: return printer.AddPayment(a.Number(0), a.Text(0), a.Text(1));
        // FP_ADDPACK and FP_RETURNPACK share one printer operation; PackKind tells them apart.
        case Function::AddPack: return printer.AddPack(PackKind::Sold, a.Number(0), a.Number(1), a.Text(0));
        case Function::ReturnPack: return printer.AddPack(PackKind::Returned, a.Number(0), a.Number(1), a.Text(0));
        case Function::CloseReceiptEx: return printer.CloseReceiptEx(a.Text(0));
        case Function::ReleasePort: return printer.ReleasePort();
        // The three that report no code.
        case Function::ReportAsk: {
            // A null report name gives an empty text. The flag tells whether the report takes
            // dates.
            const ReportName report = printer.ReportAsk(a.Number(0));
            result->hasCode = false;
            result->texts = {Windows1250ToUtf8(report.name ? std::string(report.name).substr(0, 255) : "")};
            result->flag = report.takesDates;
            return Result::Ok;
        }
        // DriverInfo sets result->code to the version length, and ToResult turns that code into a
        // Result for this switch. Make then leaves result->code as DriverInfo set it.
        case Function::DriverInfo: DriverInfo(printer, result); return ToResult(result->code);
        case Function::ErrInfo:
            result->hasCode = false;
            // Only looks up the message for the given code through Printer::Message; no printer
            // operation is made.
            result->texts = {Windows1250ToUtf8(Printer::Message(a.Number(0)))};
            return Result::Ok;
    }
    // Reached only for a Function value that no case names.
    return Result::NotPossible;
}

}  // namespace

void DriverExecutor::Make(const Call& call, CallResult* result) {
    const Result code = Code(printer_, Arguments{call}, result);
    // FP_DRIVERINFO's code is the number of version characters, set with its texts.
    if (call.function != Function::DriverInfo) result->code = CodeOf(code);
}

CallResult DriverExecutor::Run(const Call& call) {
    CallResult result;
    for (const auto& text : call.texts) {
        // Checked before the call because the driver counts a length by its low 16 bits, signed. A
        // 40000-byte text would be misread.
        if (text && text->size() > kMostTextBytes) {
            result.error = "a text longer than the driver takes";
            return result;
        }
    }
    const size_t numbersNeeded = NumbersNeeded(call.function);
    if (call.numbers.size() < numbersNeeded) {
        result.error = std::string(FunctionName(call.function)) + " needs " + std::to_string(numbersNeeded) + " numbers";
        return result;
    }
    // called and hasCode are set before the attempt, so an exception still leaves a code to
    // report. The three functions that report no code clear hasCode themselves.
    result.called = true;
    result.hasCode = true;
    // The forced-unwind catch must come before catch(...). If catch(...) swallowed glibc's
    // cancellation unwind, the process would abort.
    try {
        Make(call, &result);
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread unwinds through here
    } catch (...) {
        // As at the entry points: the system running out of memory ends the call with 9.
        result.hasCode = true;
        // hasCode is set again because the exception may have come after a function with no code
        // had cleared it.
        result.code = 9;
    }
    // The message is looked up after the catches, so code 9 from an exception also gets its text.
    if (result.hasCode && result.code != 0) result.message = Windows1250ToUtf8(ResultMessage(result.code));
    return result;
}

}  // namespace tarvik::plan
