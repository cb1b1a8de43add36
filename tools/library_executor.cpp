/*
 * Runs one plan call against a loaded driver library and turns its outcome into a CallResult. Run
 * first checks that the library exports the call's entry point, then lays out the call's texts and
 * numbers as the entry points take them, makes the call, and fills the result. Message turns a
 * nonzero result code into the driver's own text through its error entry point, converted from
 * Windows-1250 to UTF-8.
 */
#include "library_executor.h"

#include "plan/text_encoding.h"

namespace tarvik::cli {
namespace {

using plan::Function;

// Whether the library exports the entry point the call needs.
bool Exported(const DriverLibrary& lib, Function function) {
    // One case per function in the TARVIK_FP_FUNCTIONS list, each testing whether that function's
    // pointer was loaded.
    switch (function) {
#define TARVIK_EXPORTED(ordinal, name, member, bytes) \
    case Function::member: return lib.member != nullptr;
        TARVIK_FP_FUNCTIONS(TARVIK_EXPORTED)
#undef TARVIK_EXPORTED
    }
    // Reached only for a value outside the enum, which is treated as not exported.
    return false;
}

}  // namespace

std::string LibraryExecutor::Message(int code) {
    if (code == 0 || !lib_.ErrInfo) return "";
    char buffer[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte stays a terminator even
    // when the driver fills the rest.
    lib_.ErrInfo(code, sizeof buffer - 1, buffer);
    return plan::Windows1250ToUtf8(buffer);
}

plan::CallResult LibraryExecutor::Run(const plan::Call& call) {
    plan::CallResult result;
    // A missing entry point leaves `called` and `hasCode` false, so no code or message is
    // reported.
    if (!Exported(lib_, call.function)) {
        result.error = std::string("this library does not export ") + plan::FunctionName(call.function);
        return result;
    }
    // Texts as the entry points take them: a length and a pointer, 0 and null when absent.
    int length[6] = {};
    const char* text[6] = {};
    // Texts beyond the sixth are ignored, and a null entry stays at length 0 and pointer null. The
    // pointers stay valid because `call` outlives the switch.
    for (size_t i = 0; i < call.texts.size() && i < 6; ++i) {
        if (!call.texts[i]) continue;
        length[i] = static_cast<int>(call.texts[i]->size());
        text[i] = call.texts[i]->c_str();
    }
    // A missing number is passed as 0. For example, AddPack with one number gets number(1) == 0.
    const auto number = [&](size_t i) { return i < call.numbers.size() ? call.numbers[i] : 0; };
    result.called = true;
    result.hasCode = true;
    DriverLibrary& l = lib_;
    switch (call.function) {
        case Function::GetStatus: result.code = l.GetStatus(&result.statusWord); break;
        case Function::OpenReceipt:
            result.code = l.OpenReceipt(length[0], text[0], length[1], text[1], length[2], text[2]);
            break;
        case Function::AddToReceipt:
            result.code = l.AddToReceipt(length[0], text[0], length[1], text[1], length[2], text[2], length[3], text[3],
                                         length[4], text[4], length[5], text[5]);
            break;
        case Function::CloseReceipt:
            result.code = l.CloseReceipt(length[0], text[0], length[1], text[1], length[2], text[2], length[3], text[3]);
            break;
        case Function::CancelReceipt: result.code = l.CancelReceipt(); break;
        case Function::ReportAsk: {
            char name[256] = {};
            unsigned char flag = 0;
            // The return value is discarded. The name comes back through the buffer and the flag
            // through `flag`, so the call carries no result code.
            l.ReportAsk(number(0), sizeof name - 1, name, &flag);
            result.hasCode = false;
            result.texts = {plan::Windows1250ToUtf8(name)};
            result.flag = flag != 0;
            break;
        }
        case Function::DoReport: result.code = l.DoReport(number(0), length[0], text[0], length[1], text[1]); break;
        case Function::ClearDisplay: result.code = l.ClearDisplay(); break;
        case Function::ShowDisplay: result.code = l.ShowDisplay(length[0], text[0], length[1], text[1], 0, 0); break;
        case Function::ShowClock: result.code = l.ShowClock(); break;
        case Function::OpenDrawer: result.code = l.OpenDrawer(0); break;
        case Function::DriverInfo: {
            char description[256] = {}, version[64] = {}, shortName[64] = {};
            result.hasCode = false;
            // This return value is stored but is not treated as a result code, because `hasCode`
            // is false. Only the version text is passed through without conversion.
            result.code = l.DriverInfo(sizeof description - 1, description, sizeof version - 1, version,
                                       sizeof shortName - 1, shortName);
            result.texts = {plan::Windows1250ToUtf8(description), version, plan::Windows1250ToUtf8(shortName)};
            break;
        }
        case Function::OpenReceiptNum: result.code = l.OpenReceiptNum(length[0], text[0]); break;
        case Function::Login: result.code = l.Login(length[0], text[0], length[1], text[1]); break;
        case Function::AddPayment:
            result.code = l.AddPayment(number(0), length[0], text[0], length[1], text[1]);
            break;
        case Function::AddPack: result.code = l.AddPack(number(0), number(1), length[0], text[0]); break;
        case Function::ReturnPack: result.code = l.ReturnPack(number(0), number(1), length[0], text[0]); break;
        case Function::CloseReceiptEx: result.code = l.CloseReceiptEx(length[0], text[0]); break;
        case Function::ReleasePort: result.code = l.ReleasePort(); break;
        case Function::ErrInfo: {
            char buffer[256] = {};
            l.ErrInfo(number(0), sizeof buffer - 1, buffer);
            result.hasCode = false;
            result.texts = {plan::Windows1250ToUtf8(buffer)};
            break;
        }
    }
    // Only calls that return a result code get a message. For a code of 0, Message returns an
    // empty string.
    if (result.hasCode) result.message = Message(result.code);
    return result;
}

}  // namespace tarvik::cli
