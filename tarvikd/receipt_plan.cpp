// The receipt document read by the plan library, and calls made on the printer by its executor.
#include "receipt_plan.h"

#include "plan/driver_executor.h"
#include "plan/receipt_document.h"
#include "plan/text_encoding.h"

namespace tarvik::service {

namespace {

// The plan library's messages start with the place they name: "items[0].price: must be ..." is
// items[0].price; an unknown key is named with the place it was found in; a message about the
// whole document names "document".
DocumentFault FaultOf(const std::string& message) {
    DocumentFault fault{"document", message};
    const std::size_t end = message.find(": ");
    if (end == std::string::npos) return fault;
    const std::string place = message.substr(0, end);
    if (place.find(' ') != std::string::npos && place != "the receipt") return fault;
    const std::string unknown = "unknown key \"";
    if (const std::size_t at = message.find(unknown, end); at != std::string::npos) {
        const std::size_t from = at + unknown.size();
        const std::string key = message.substr(from, message.find('"', from) - from);
        fault.field = place == "the receipt" ? key : place + "." + key;
    } else if (place != "the receipt") {
        fault.field = place;
    }
    return fault;
}

}  // namespace

bool ReadReceipt(const std::string& documentText, nlohmann::json* document, DocumentFault* fault) {
    std::string error;
    if (plan::ReadDocument(documentText, document, &error, plan::TextRule::NoControlCharacters)) return true;
    *fault = FaultOf(error);
    return false;
}

bool PlanReadReceipt(const nlohmann::json& document, plan::Plan* calls, DocumentFault* fault) {
    std::string error;
    if (plan::PlanDocument(document, calls, &error)) return true;
    *fault = FaultOf(error);
    return false;
}

bool PlanReceipt(const std::string& documentText, plan::Plan* calls, DocumentFault* fault) {
    nlohmann::json document;
    return ReadReceipt(documentText, &document, fault) && PlanReadReceipt(document, calls, fault);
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

plan::CallResult RunCall(Printer& printer, const plan::Call& call) {
    plan::DriverExecutor executor(printer);
    plan::CallResult result = executor.Run(call);
    if (!result.called) {
        result.hasCode = true;
        result.code = 9;
        result.message = result.error;
    } else if (!result.hasCode) {
        result.code = 0;
    }
    return result;
}

}  // namespace tarvik::service
