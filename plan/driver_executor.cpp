#include "plan/driver_executor.h"

#include "core/driver.h"
#include "core/result_messages.h"
#include "plan/arguments.h"
#include "plan/text_encoding.h"
#include "receipt/closing.h"
#include "receipt/extended_close.h"
#include "receipt/opening.h"
#include "receipt/payments.h"
#include "receipt/receipt_clearing.h"
#include "receipt/sale_line.h"
#include "services/cashier_login.h"
#include "services/display_clock_drawer.h"
#include "services/driver_info.h"
#include "services/reports.h"
#include "services/status_word.h"

namespace tarvik::plan {
namespace {

// A text argument as the driver takes it: its length and a pointer, 0 and null when absent.
struct TextArgument {
    int length = 0;
    const char* text = nullptr;
};

}  // namespace

CallResult DriverExecutor::Run(const Call& call) {
    CallResult result;
    for (const auto& text : call.texts) {
        if (text && text->size() > kMostTextBytes) {
            result.error = "a text longer than the driver takes";
            return result;
        }
    }
    const auto text = [&](size_t i) {
        TextArgument argument;
        if (i < call.texts.size() && call.texts[i]) {
            argument.length = static_cast<int>(call.texts[i]->size());
            argument.text = call.texts[i]->c_str();
        }
        return argument;
    };
    size_t numbersNeeded = 0;
    switch (call.function) {
        case Function::ReportAsk: case Function::DoReport: case Function::AddPayment: case Function::ErrInfo:
            numbersNeeded = 1;
            break;
        case Function::AddPack: case Function::ReturnPack: numbersNeeded = 2; break;
        default: break;
    }
    if (call.numbers.size() < numbersNeeded) {
        result.error = std::string(FunctionName(call.function)) + " needs " + std::to_string(numbersNeeded) + " numbers";
        return result;
    }
    const TextArgument t0 = text(0), t1 = text(1), t2 = text(2), t3 = text(3), t4 = text(4), t5 = text(5);
    Driver& d = driver_;
    result.called = true;
    result.hasCode = true;
    try {
        switch (call.function) {
            case Function::GetStatus: result.code = GetStatus(d, &result.statusWord); break;
            case Function::OpenReceipt:
                result.code = OpenReceipt(d, t0.length, t0.text, t1.length, t1.text, t2.length, t2.text);
                break;
            case Function::AddToReceipt:
                result.code = AddToReceipt(d, t0.length, t0.text, t1.length, t1.text, t2.length, t2.text, t3.length,
                                           t3.text, t4.length, t4.text, t5.length, t5.text);
                break;
            case Function::CloseReceipt:
                result.code =
                    CloseReceipt(d, t0.length, t0.text, t1.length, t1.text, t2.length, t2.text, t3.length, t3.text);
                break;
            case Function::CancelReceipt: result.code = CancelReceipt(d); break;
            case Function::ReportAsk: {
                char name[256] = {};
                unsigned char flag = 0;
                ReportAsk(d, call.numbers[0], sizeof name - 1, name, &flag);
                result.hasCode = false;
                result.texts = {Windows1250ToUtf8(name)};
                result.flag = flag != 0;
                break;
            }
            case Function::DoReport:
                result.code = DoReport(d, call.numbers[0], t0.length, t0.text, t1.length, t1.text);
                break;
            case Function::ClearDisplay: result.code = ClearDisplay(d); break;
            case Function::ShowDisplay: result.code = ShowDisplay(d, t0.length, t0.text, t1.length, t1.text); break;
            case Function::ShowClock: result.code = ShowClock(d); break;
            case Function::OpenDrawer: result.code = OpenDrawer(d); break;
            case Function::DriverInfo: {
                char description[256] = {}, version[64] = {}, shortName[64] = {};
                result.hasCode = false;
                result.code = DriverInfo(d, sizeof description - 1, description, sizeof version - 1, version,
                                         sizeof shortName - 1, shortName);
                result.texts = {Windows1250ToUtf8(description), version, Windows1250ToUtf8(shortName)};
                break;
            }
            case Function::OpenReceiptNum: result.code = OpenReceiptNum(d, t0.length, t0.text); break;
            case Function::Login: result.code = Login(d, t0.length, t0.text, t1.length, t1.text); break;
            case Function::AddPayment:
                result.code = AddPayment(d, call.numbers[0], t0.length, t0.text, t1.length, t1.text);
                break;
            case Function::AddPack:
            case Function::ReturnPack:
                result.code = AddPack(d, call.function == Function::AddPack ? PackKind::Sold : PackKind::Returned,
                                      call.numbers[0], call.numbers[1], t0.length, t0.text);
                break;
            case Function::CloseReceiptEx: result.code = CloseReceiptEx(d, t0.length, t0.text); break;
            case Function::ReleasePort: result.code = d.Link.ReleasePort(); break;
            case Function::ErrInfo:
                result.hasCode = false;
                result.texts = {Windows1250ToUtf8(ResultMessage(call.numbers[0]))};
                break;
        }
    } catch (...) {
        // As at the entry points: the system running out of memory ends the call with 9.
        result.hasCode = true;
        result.code = 9;
    }
    if (result.hasCode && result.code != 0) result.message = Windows1250ToUtf8(ResultMessage(result.code));
    return result;
}

}  // namespace tarvik::plan
