// A plan is data: the list of driver calls a receipt document or a command line becomes. Each call
// names one of the twenty FP_ functions and carries its arguments as the driver takes them
// (Windows-1250 texts and numbers), already checked against what the driver accepts. An executor
// makes the calls: through a loaded library (the tarvik tool) or through a Driver (the service).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exports/function_table.h"

namespace tarvik::plan {

// The twenty entry points, in the order of the public header (exports/function_table.h).
enum class Function {
#define TARVIK_PLAN_FUNCTION(ordinal, name, member, bytes) member,
    TARVIK_FP_FUNCTIONS(TARVIK_PLAN_FUNCTION)
#undef TARVIK_PLAN_FUNCTION
};
constexpr int kFunctionCount = kExportedFunctionCount;

// "FP_GETSTATUS" and so on.
const char* FunctionName(Function function);

// One call. `texts` and `numbers` hold the function's text and number arguments, each in the order
// of the C signature; an absent text (std::nullopt) goes to the driver as a null pointer with
// length 0, and so does a text past the end of the list. The reserved arguments of FP_SHOWDISPLAY
// and FP_OPENDRAWER are always 0 and not held here.
//   FP_OPENRECEIPT     texts: line1 line2 line3
//   FP_ADDTORECEIPT    texts: name quantity unit price rate value
//   FP_CLOSERECEIPT    texts: total line1 line2 line3
//   FP_REPORTASK       numbers: type
//   FP_DOREPORT        numbers: type; texts: date1 date2
//   FP_SHOWDISPLAY     texts: line1 line2
//   FP_OPENRECEIPTNUM  texts: number
//   FP_LOGIN           texts: number name
//   FP_ADDPAYMENT      numbers: form; texts: amount name
//   FP_ADDPACK, FP_RETURNPACK  numbers: code quantity; texts: price
//   FP_CLOSERECEIPTEX  texts: total
//   FP_ERRINFO         numbers: code
//   the others take nothing.
struct Call {
    Function function = Function::GetStatus;
    std::vector<std::optional<std::string>> texts;  // Windows-1250
    std::vector<int32_t> numbers;
    // For people: where the call came from ("items[2]", "line") and its arguments as given (UTF-8).
    std::string where;
    std::vector<std::string> shown;
};

using Plan = std::vector<Call>;

// What one call did.
struct CallResult {
    bool called = false;   // false: the call was not made; `error` says why
    bool hasCode = false;  // the function returns a result code (all but FP_REPORTASK, FP_DRIVERINFO, FP_ERRINFO)
    int code = 0;          // the result code 0 to 255; for FP_DRIVERINFO the number of version characters
    std::string message;   // the driver's message for a code other than 0, UTF-8 (Polish); empty for 0
    std::string error;
    uint32_t statusWord = 0;         // FP_GETSTATUS
    std::vector<std::string> texts;  // what the call wrote back, UTF-8: FP_DRIVERINFO description, version,
                                     // short name; FP_REPORTASK the report's name; FP_ERRINFO the message
    bool flag = false;               // FP_REPORTASK: the report takes dates

    bool Succeeded() const;
};

// Makes one call and reports what it did. Calls go one at a time, in the plan's order.
class Executor {
public:
    virtual ~Executor() = default;
    virtual CallResult Run(const Call& call) = 0;
};

// An English gloss of a result code's Polish message ("input/output error: the printer did not
// answer"); empty for a code the driver does not use.
const char* EnglishGloss(int code);

// The call for people, UTF-8, control characters escaped: FP_ADDPAYMENT(0, "10.00", "Gotówka").
std::string Describe(const Call& call);

}  // namespace tarvik::plan
