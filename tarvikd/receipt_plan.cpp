// The receipt document read by the plan library, and calls made on the printer by its executor.
#include "receipt_plan.h"

#include "plan/driver_executor.h"
#include "plan/receipt_document.h"
#include "plan/text_encoding.h"

namespace tarvik::service {

bool PlanReceipt(const std::string& documentText, plan::Plan* calls, std::string* error) {
    return plan::ReadReceiptDocument(documentText, calls, error, plan::TextRule::NoControlCharacters);
}

nlohmann::json CallArguments(const plan::Call& call) {
    nlohmann::json args = nlohmann::json::array();
    for (int32_t number : call.numbers) args.push_back(number);
    for (const auto& text : call.texts) {
        args.push_back(text ? nlohmann::json(plan::Windows1250ToUtf8(*text)) : nlohmann::json(nullptr));
    }
    return args;
}

bool Opens(const plan::Call& call) {
    return call.function == plan::Function::OpenReceipt || call.function == plan::Function::OpenReceiptNum;
}

bool Closes(const plan::Call& call) {
    return call.function == plan::Function::CloseReceipt || call.function == plan::Function::CloseReceiptEx;
}

Outcome RunCall(Printer& printer, const plan::Call& call) {
    plan::DriverExecutor executor(printer);
    const plan::CallResult result = executor.Run(call);
    Outcome outcome;
    if (!result.called) {
        outcome.code = 9;
        outcome.message = result.error;
        return outcome;
    }
    outcome.code = result.hasCode ? result.code : 0;
    outcome.message = result.message;
    outcome.statusWord = result.statusWord;
    return outcome;
}

}  // namespace tarvik::service
