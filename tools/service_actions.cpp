// Actions of the printer's services: reports, the customer display, clock, drawer, cashier login.
#include "actions.h"
#include "text_encoding.h"

namespace tarvik::cli {
namespace {

// 1 for daily, 2 for period, 0 for anything else.
int ReportType(const Step& step) {
    const std::string& kind = step.texts[0];
    if (kind == "daily" || kind == "1") return 1;
    if (kind == "period" || kind == "2") return 2;
    return 0;
}

bool CheckReport(const Step& step, std::string* error) {
    const int type = ReportType(step);
    if (type == 0) {
        *error = "report: '" + step.shown[0] + "' is neither daily nor period";
        return false;
    }
    if ((type == 2) != (step.texts.size() == 3)) {
        *error = type == 2 ? "report period takes FROM and TO (day/month/year)" : "report daily takes no dates";
        return false;
    }
    return true;
}

Outcome Report(DriverLibrary& lib, const Step& step) {
    if (!lib.DoReport) return Missing("FP_DOREPORT");
    if (ReportType(step) == 1) return WithCode(lib.DoReport(1, 0, nullptr, 0, nullptr));
    return WithCode(lib.DoReport(2, Length(step, 1), Text(step, 1), Length(step, 2), Text(step, 2)));
}

Outcome Reports(DriverLibrary& lib, const Step&) {
    if (!lib.ReportAsk) return Missing("FP_REPORTASK");
    Outcome outcome;
    outcome.called = true;
    outcome.ok = true;
    nlohmann::json list = nlohmann::json::array();
    for (int type = 1; type <= 2; ++type) {
        char name[128] = {};
        unsigned char flag = 0;
        lib.ReportAsk(type, sizeof name - 1, name, &flag);
        const std::string text = Windows1250ToUtf8(name);
        outcome.lines.push_back(std::to_string(type) + ": " + text + (flag ? " (with dates FROM TO)" : ""));
        list.push_back({{"type", type}, {"name", text}, {"needs_dates", flag != 0}});
    }
    outcome.details["reports"] = list;
    return outcome;
}

Outcome Display(DriverLibrary& lib, const Step& step) {
    if (!lib.ShowDisplay) return Missing("FP_SHOWDISPLAY");
    const int length2 = step.texts.size() > 1 ? Length(step, 1) : 0;
    return WithCode(lib.ShowDisplay(Length(step, 0), Text(step, 0), length2, Text(step, 1), 0, 0));
}

Outcome ClearDisplay(DriverLibrary& lib, const Step&) {
    if (!lib.ClearDisplay) return Missing("FP_CLEARDISPLAY");
    return WithCode(lib.ClearDisplay());
}

Outcome Clock(DriverLibrary& lib, const Step&) {
    if (!lib.ShowClock) return Missing("FP_SHOWCLOCK");
    return WithCode(lib.ShowClock());
}

Outcome Drawer(DriverLibrary& lib, const Step&) {
    if (!lib.OpenDrawer) return Missing("FP_OPENDRAWER");
    return WithCode(lib.OpenDrawer(0));
}

Outcome Login(DriverLibrary& lib, const Step& step) {
    if (!lib.Login) return Missing("FP_LOGIN");
    return WithCode(lib.Login(Length(step, 0), Text(step, 0), Length(step, 1), Text(step, 1)));
}

}  // namespace

void AddServiceActions(std::vector<Action>& out) {
    out.push_back({"report", "daily | period FROM TO", 1, 3, "ttt", ReceiptRole::None,
                   "print the daily report, or the report over a period (FP_DOREPORT)",
                   "FROM and TO are dates as day/month/year, years 1950 to 2049: report period 1/10/2026 31/10/2026.\n"
                   "The daily report closes the fiscal day; print it once a day, after the last receipt.",
                   Report, CheckReport});
    out.push_back({"reports", "", 0, 0, "", ReceiptRole::None, "list the reports the driver offers (FP_REPORTASK)",
                   "Does not touch the printer.", Reports, nullptr});
    out.push_back({"display", "LINE1 [LINE2]", 1, 2, "tt", ReceiptRole::Settles,
                   "show two lines on the customer display (FP_SHOWDISPLAY)",
                   "Each line holds 20 characters; longer ones are cut. Not between open and close: the driver\n"
                   "settles a receipt it counts as open before it shows anything, and the printer cancels it.\n"
                   "Show the goods before the receipt is opened and the sum or the change after the close.", Display, nullptr});
    out.push_back({"clear-display", "", 0, 0, "", ReceiptRole::Settles, "clear the customer display (FP_CLEARDISPLAY)",
                   "Not between open and close, as display.", ClearDisplay, nullptr});
    out.push_back({"clock", "", 0, 0, "", ReceiptRole::Settles, "show the printer's clock on the customer display (FP_SHOWCLOCK)",
                   "Not between open and close, as display.", Clock, nullptr});
    out.push_back({"drawer", "", 0, 0, "", ReceiptRole::None, "open the cash drawer (FP_OPENDRAWER)", "", Drawer, nullptr});
    out.push_back({"login", "NUMBER NAME", 2, 2, "tt", ReceiptRole::Settles, "log a cashier in on the printer (FP_LOGIN)",
                   "NUMBER is the cashier's number (letters and digits, up to 8 are kept), NAME the name\n"
                   "printed on the receipts (up to 32 characters). A receipt still open on the printer is\n"
                   "cancelled first.",
                   Login, nullptr});
}

}  // namespace tarvik::cli
