// The receipt document read by the plan library, and calls made on the printer by its executor.
#include "receipt_plan.h"

#include "plan/driver_executor.h"
#include "plan/receipt_document.h"
#include "plan/text_encoding.h"

namespace tarvik::service {

namespace {

// The field a problem names: its place, or "document" for the document as a whole.
DocumentFault FaultOf(const plan::DocumentProblem& problem) {
    // A problem with no place, or with the place "the receipt", is laid on the whole document as
    // "document"; any other place becomes the field as it stands, and the message is passed
    // through unchanged.
    const bool whole = problem.place.empty() || problem.place == "the receipt";
    return {whole ? "document" : problem.place, problem.message};
}

}  // namespace

bool ReadReceipt(const std::string& documentText, nlohmann::json* document, DocumentFault* fault) {
    plan::DocumentProblem problem;
    // Control characters are refused while the text is read; on any failure the caller gets the
    // fault and false.
    if (plan::ReadDocument(documentText, document, &problem, plan::TextRule::NoControlCharacters)) return true;
    *fault = FaultOf(problem);
    return false;
}

bool PlanReadReceipt(const nlohmann::json& document, plan::Plan* calls, DocumentFault* fault) {
    plan::DocumentProblem problem;
    if (plan::PlanDocument(document, calls, &problem)) return true;
    *fault = FaultOf(problem);
    return false;
}

bool PlanReceipt(const std::string& documentText, plan::Plan* calls, DocumentFault* fault) {
    nlohmann::json document;
    // The && runs the plan only when the read succeeded, so one DocumentFault carries whichever
    // step failed first.
    return ReadReceipt(documentText, &document, fault) && PlanReadReceipt(document, calls, fault);
}

nlohmann::json CallArguments(const plan::Call& call) {
    nlohmann::json args = nlohmann::json::array();
    // Numbers go in before texts. A text the call leaves out becomes JSON null, and each given
    // text is converted from Windows-1250 to UTF-8.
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
    // A call the executor could not make gets code 9, with its error as the message. A call that
    // was made but returned no code gets 0 while hasCode stays false.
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
