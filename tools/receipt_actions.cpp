// Actions of a receipt: opening, sale lines, payments, deposit packs, the two closes, cancelling.
#include "actions.h"
#include "plan/arguments.h"
#include "plan/sale_value.h"

namespace tarvik::cli {
namespace {

using plan::Function;

// NAME QUANTITY UNIT PRICE RATE [VALUE]: "-" or an empty UNIT is none; a VALUE left out is worked
// out as the printer checks it.
bool PrepareLine(const std::vector<std::string>& words, Step* step, std::string* error) {
    // Optional texts let a missing UNIT reach the call as no value at all rather than as an empty
    // text; words[2] is UNIT, and both "" and "-" become none.
    std::vector<std::optional<std::string>> given(words.begin(), words.end());
    if (words[2].empty() || words[2] == "-") given[2] = std::nullopt;
    plan::Call call;
    // Five words means VALUE was left out. A placeholder "1" fills the sixth slot so that the
    // first CallFromWords sees a full argument list; the worked-out value then replaces it at
    // index 5 and the call is built again. Example: QUANTITY 2 and PRICE 4.50 give "9.00", which
    // is also recorded in the step's notes.
    if (words.size() < 6) {
        // The arguments checked first, so that a wrong quantity or price is named as such.
        given.push_back("1");
        if (!CallFromWords(Function::AddToReceipt, "line", given, &call, error)) return false;
        std::string value, why;
        if (!plan::WorkOutValue(words[1], words[3], &value, &why)) {
            *error = "line: cannot work out the value: " + why + " (give VALUE)";
            return false;
        }
        given[5] = value;
        step->notes.push_back("value worked out: " + value);
    }
    // The only build when VALUE was given, and otherwise a rebuild with the real value that
    // overwrites the call from the placeholder pass; exactly one call is pushed.
    if (!CallFromWords(Function::AddToReceipt, "line", given, &call, error)) return false;
    step->calls.push_back(call);
    return true;
}

// Adds the line's value to the details when the call's sixth text is set. PrepareLine always fills
// that slot, so this holds whether the value was given or worked out. Index 0 is used because
// PrepareLine pushes a single call.
Outcome PresentLine(const Step& step, const std::vector<plan::CallResult>& results, DriverLibrary&) {
    Outcome outcome = FromResult(results[0]);
    if (!step.calls[0].texts[5]) return outcome;
    outcome.details["value"] = *step.calls[0].texts[5];
    return outcome;
}

}  // namespace

// Each entry gives the action's name, its usage, the fewest and the most argument words (which
// MakePlan uses to split the command line), the driver function, a one-line summary, the longer
// help, and the prepare and present hooks. nullptr means the action has no hook of its own.
void AddReceiptActions(std::vector<Action>& out) {
    // Zero to three optional words. MakePlan stops taking them at the first word that names an
    // action, which is why the help warns against header lines spelled like actions.
    out.push_back({"open", "[LINE1 [LINE2 [LINE3]]]", 0, 3, Function::OpenReceipt,
                   "open a receipt with up to three header lines (FP_OPENRECEIPT)",
                   "Settles a receipt the printer still holds (it is cancelled), then opens a new one.\n"
                   "A header line holds 40 characters; an empty line ends the header. A header line must\n"
                   "not be the name of an action: the lines end at the next action's name.\n"
                   "A receipt is opened, filled and closed in one run of tarvik: a later run cannot continue\n"
                   "it (tarvik receipt - takes a whole receipt as a document).",
                   nullptr, nullptr});
    out.push_back({"open-num", "NUMBER", 1, 1, Function::OpenReceiptNum,
                   "open a receipt that carries the shop's own receipt number (FP_OPENRECEIPTNUM)",
                   "NUMBER holds up to 39 characters.", nullptr, nullptr});
    // The only action in this file with both hooks: PrepareLine fills in a missing VALUE, and
    // PresentLine reports it back.
    out.push_back({"line", "NAME QUANTITY UNIT PRICE RATE [VALUE]", 5, 6, Function::AddToReceipt,
                   "add a sale line (FP_ADDTORECEIPT)",
                   "NAME       the item, up to 40 characters\n"
                   "QUANTITY   above 0, up to 99999999.99; a comma or a point (2,5 or 2.5)\n"
                   "UNIT       szt, kg, litr ... (at most 4 characters); - or '' for none\n"
                   "PRICE      the unit price: digits with a point or a comma, no spaces or currency\n"
                   "RATE       the tax-rate letter, A to G (a capital letter)\n"
                   "VALUE      quantity times price; when left out it is worked out as the printer\n"
                   "           checks it (the quantity to 4 decimals, the price to 2, rounded half up)\n"
                   "Example: tarvik open line 'Chleb żytni' 2 szt 4.50 A close 9.00",
                   PrepareLine, PresentLine});
    // One required TOTAL and up to three footer words, which end at the next action's name like
    // the header lines of open.
    out.push_back({"close", "TOTAL [FOOTER1 [FOOTER2 [FOOTER3]]]", 1, 4, Function::CloseReceipt,
                   "close the receipt, paid in cash, with up to three footer lines (FP_CLOSERECEIPT)",
                   "TOTAL must be the sum of the lines' values: the printer checks it. A footer line holds\n"
                   "40 characters.",
                   nullptr, nullptr});
    // Takes no words, so the next word on the command line always starts a new action.
    out.push_back({"cancel", "", 0, 0, Function::CancelReceipt, "cancel the receipt in progress (FP_CANCELRECEIPT)",
                   "May be given at any time; with no receipt in progress the printer has nothing to cancel.\n"
                   "Also ends a receipt that an earlier run of tarvik left open on the printer.",
                   nullptr, nullptr});
    // Two required words and an optional NAME. The payment is only recorded here; close-ex is what
    // sends it.
    out.push_back({"pay", "FORM AMOUNT [NAME]", 2, 3, Function::AddPayment,
                   "record a payment for the extended close (FP_ADDPAYMENT)",
                   "FORM is the payment form's index, 0 to 7 (0 is cash on most printers); NAME its name\n"
                   "on the receipt (15 characters), taken from the first payment on that form. Amounts on\n"
                   "the same form add up. Nothing is sent until close-ex.",
                   nullptr, nullptr});
    // Exactly three words, all required, so none of them is ever mistaken for the start of the
    // next action.
    out.push_back({"pack", "CODE QUANTITY PRICE", 3, 3, Function::AddPack, "sell returnable deposit packs (FP_ADDPACK)",
                   "CODE is the pack's number (0 to 65535), QUANTITY how many (1 to 65535), PRICE the deposit\n"
                   "for one pack. At most 20 pack lines a receipt. Close with close-ex, which adds the\n"
                   "deposits to the amount due.",
                   nullptr, nullptr});
    out.push_back({"return-pack", "CODE QUANTITY PRICE", 3, 3, Function::ReturnPack,
                   "take deposit packs back (FP_RETURNPACK)", "As pack; the deposits are taken off the amount due.",
                   nullptr, nullptr});
    // Exactly one word. A receipt document picks this close by default whenever it has payments or
    // packs.
    out.push_back({"close-ex", "TOTAL", 1, 1, Function::CloseReceiptEx,
                   "close with the payments and packs recorded (FP_CLOSERECEIPTEX)",
                   "TOTAL is the sum of the lines' values. The payments must cover TOTAL plus the packs sold\n"
                   "minus the packs returned (checked before anything is sent); the printer prints the\n"
                   "change. With nothing recorded it is the plain close.",
                   nullptr, nullptr});
}

}  // namespace tarvik::cli
