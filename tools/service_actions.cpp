// Actions of the printer's services: reports, the customer display, clock, drawer, cashier login.
#include "actions.h"

namespace tarvik::cli {
namespace {

using plan::Function;

// daily | period FROM TO: the report's type as a number, the dates as they are.
bool PrepareReport(const std::vector<std::string>& words, Step* step, std::string* error) {
    // Accepts the word or the driver's number for each type and maps both to "1" or "2"; any other
    // first word is refused before a call is built.
    std::string type;
    if (words[0] == "daily" || words[0] == "1") type = "1";
    if (words[0] == "period" || words[0] == "2") type = "2";
    if (type.empty()) {
        *error = "report: '" + words[0] + "' is neither daily nor period";
        return false;
    }
    // The type replaces the first word, and FROM and TO follow unchanged, so date checks are left
    // to CallFromWords and the driver.
    std::vector<std::optional<std::string>> given = {type};
    given.insert(given.end(), words.begin() + 1, words.end());
    plan::Call call;
    if (!CallFromWords(Function::DoReport, "report", given, &call, error)) return false;
    step->calls.push_back(call);
    return true;
}

// Both report types the driver names.
bool PrepareReports(const std::vector<std::string>&, Step* step, std::string* error) {
    // One ReportAsk call per type, in the order 1, 2, so that PresentReports can read result i as
    // type i+1.
    for (const char* type : {"1", "2"}) {
        plan::Call call;
        if (!CallFromWords(Function::ReportAsk, "reports", {type}, &call, error)) return false;
        step->calls.push_back(call);
    }
    return true;
}

// The outcome starts from the first result. If any call did not run, that result's outcome is
// returned instead of a partial list.
Outcome PresentReports(const Step&, const std::vector<plan::CallResult>& results, DriverLibrary&) {
    Outcome outcome = FromResult(results[0]);
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < results.size(); ++i) {
        if (!results[i].called) return FromResult(results[i]);
        const int type = static_cast<int>(i) + 1;
        const std::string name = results[i].texts[0];
        // A line such as "2: NAME (with dates FROM TO)" when the driver's flag says the type needs
        // dates.
        outcome.lines.push_back(std::to_string(type) + ": " + name + (results[i].flag ? " (with dates FROM TO)" : ""));
        list.push_back({{"type", type}, {"name", name}, {"needs_dates", results[i].flag}});
    }
    outcome.details["reports"] = list;
    return outcome;
}

}  // namespace

void AddServiceActions(std::vector<Action>& out) {
    // One to three words: daily alone, or period with its two dates. The word count alone does not
    // tie the dates to period.
    out.push_back({"report", "daily | period FROM TO", 1, 3, Function::DoReport,
                   "print the daily report, or the report over a period (FP_DOREPORT)",
                   "FROM and TO are dates as day/month/year, years 1950 to 2049: report period 1/10/2026 31/10/2026.\n"
                   "The daily report closes the fiscal day; print it once a day, after the last receipt.",
                   PrepareReport, nullptr});
    // Takes no words, but its prepare hook builds two calls, one per report type.
    out.push_back({"reports", "", 0, 0, Function::ReportAsk, "list the reports the driver offers (FP_REPORTASK)",
                   "Does not touch the printer.", PrepareReports, PresentReports});
    // One or two words; a second line is optional and ends at the next action's name.
    out.push_back({"display", "LINE1 [LINE2]", 1, 2, Function::ShowDisplay,
                   "show two lines on the customer display (FP_SHOWDISPLAY)",
                   "Each line holds 20 characters; longer ones are cut. Not between open and close: the driver\n"
                   "settles a receipt it counts as open before it shows anything, and the printer cancels it.\n"
                   "Show the goods before the receipt is opened and the sum or the change after the close.",
                   nullptr, nullptr});
    out.push_back({"clear-display", "", 0, 0, Function::ClearDisplay, "clear the customer display (FP_CLEARDISPLAY)",
                   "Not between open and close, as display.", nullptr, nullptr});
    out.push_back({"clock", "", 0, 0, Function::ShowClock,
                   "show the printer's clock on the customer display (FP_SHOWCLOCK)",
                   "Not between open and close, as display.", nullptr, nullptr});
    // Its help is empty, so PrintActionHelp prints only the usage and the summary.
    out.push_back({"drawer", "", 0, 0, Function::OpenDrawer, "open the cash drawer (FP_OPENDRAWER)", "", nullptr, nullptr});
    // Exactly two words, so a name that matches an action's name is still taken as NAME.
    out.push_back({"login", "NUMBER NAME", 2, 2, Function::Login, "log a cashier in on the printer (FP_LOGIN)",
                   "NUMBER is the cashier's number (up to 8 characters), NAME the name printed on the\n"
                   "receipts (up to 32 characters); of both the printer keeps ASCII letters and digits only.\n"
                   "A receipt still open on the printer is cancelled first.",
                   nullptr, nullptr});
}

}  // namespace tarvik::cli
