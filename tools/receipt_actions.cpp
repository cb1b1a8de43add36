// Actions of a receipt: opening, sale lines, payments, deposit packs, the two closes, cancelling.
#include "actions.h"
#include "sale_value.h"

namespace tarvik::cli {
namespace {

// An optional text that was not given goes to the driver as a null pointer with length 0.
int OptLength(const Step& step, size_t index) { return index < step.texts.size() ? Length(step, index) : 0; }

Outcome Open(DriverLibrary& lib, const Step& step) {
    if (!lib.OpenReceipt) return Missing("FP_OPENRECEIPT");
    return WithCode(lib.OpenReceipt(OptLength(step, 0), Text(step, 0), OptLength(step, 1), Text(step, 1),
                                    OptLength(step, 2), Text(step, 2)));
}

Outcome OpenNum(DriverLibrary& lib, const Step& step) {
    if (!lib.OpenReceiptNum) return Missing("FP_OPENRECEIPTNUM");
    return WithCode(lib.OpenReceiptNum(Length(step, 0), Text(step, 0)));
}

Outcome Line(DriverLibrary& lib, const Step& step) {
    if (!lib.AddToReceipt) return Missing("FP_ADDTORECEIPT");
    // "-" or an empty word: no unit.
    const bool unit = !(step.texts[2].empty() || step.texts[2] == "-");
    std::string value;
    Outcome worked;
    if (step.texts.size() > 5) {
        value = step.texts[5];
    } else {
        std::string error;
        if (!WorkOutValue(step.texts[1], step.texts[3], &value, &error)) {
            worked.error = "cannot work out the value: " + error + " (give VALUE)";
            return worked;
        }
    }
    Outcome outcome = WithCode(lib.AddToReceipt(Length(step, 0), Text(step, 0), Length(step, 1), Text(step, 1),
                                                unit ? Length(step, 2) : 0, unit ? Text(step, 2) : nullptr,
                                                Length(step, 3), Text(step, 3), Length(step, 4), Text(step, 4),
                                                static_cast<int>(value.size()), value.c_str()));
    if (step.texts.size() <= 5) outcome.lines.push_back("value worked out: " + value);
    outcome.details["value"] = value;
    return outcome;
}

Outcome Close(DriverLibrary& lib, const Step& step) {
    if (!lib.CloseReceipt) return Missing("FP_CLOSERECEIPT");
    return WithCode(lib.CloseReceipt(Length(step, 0), Text(step, 0), OptLength(step, 1), Text(step, 1),
                                     OptLength(step, 2), Text(step, 2), OptLength(step, 3), Text(step, 3)));
}

Outcome Cancel(DriverLibrary& lib, const Step&) {
    if (!lib.CancelReceipt) return Missing("FP_CANCELRECEIPT");
    return WithCode(lib.CancelReceipt());
}

Outcome Pay(DriverLibrary& lib, const Step& step) {
    if (!lib.AddPayment) return Missing("FP_ADDPAYMENT");
    return WithCode(lib.AddPayment(static_cast<int>(step.numbers[0]), Length(step, 1), Text(step, 1),
                                   OptLength(step, 2), Text(step, 2)));
}

Outcome Pack(DriverLibrary& lib, const Step& step) {
    if (!lib.AddPack) return Missing("FP_ADDPACK");
    return WithCode(lib.AddPack(static_cast<int>(step.numbers[0]), static_cast<int>(step.numbers[1]),
                                Length(step, 2), Text(step, 2)));
}

Outcome ReturnPack(DriverLibrary& lib, const Step& step) {
    if (!lib.ReturnPack) return Missing("FP_RETURNPACK");
    return WithCode(lib.ReturnPack(static_cast<int>(step.numbers[0]), static_cast<int>(step.numbers[1]),
                                   Length(step, 2), Text(step, 2)));
}

Outcome CloseEx(DriverLibrary& lib, const Step& step) {
    if (!lib.CloseReceiptEx) return Missing("FP_CLOSERECEIPTEX");
    return WithCode(lib.CloseReceiptEx(Length(step, 0), Text(step, 0)));
}

}  // namespace

void AddReceiptActions(std::vector<Action>& out) {
    out.push_back({"open", "[LINE1 [LINE2 [LINE3]]]", 0, 3, "ttt", ReceiptRole::Opens,
                   "open a receipt with up to three header lines (FP_OPENRECEIPT)",
                   "Settles a receipt the printer still holds (it is cancelled), then opens a new one.\n"
                   "Header lines are cut to 40 characters. A header line must not be the name of an action:\n"
                   "the lines end at the next action's name.",
                   Open, nullptr});
    out.push_back({"open-num", "NUMBER", 1, 1, "t", ReceiptRole::Opens,
                   "open a receipt that carries the shop's own receipt number (FP_OPENRECEIPTNUM)", "", OpenNum, nullptr});
    out.push_back({"line", "NAME QUANTITY UNIT PRICE RATE [VALUE]", 5, 6, "tttttt", ReceiptRole::Inside,
                   "add a sale line (FP_ADDTORECEIPT)",
                   "NAME       the item, up to 40 characters\n"
                   "QUANTITY   above 0, up to 99999999.99; a comma or a point (2,5 or 2.5)\n"
                   "UNIT       szt, kg, litr ... (at most 4 characters); - or '' for none\n"
                   "PRICE      the unit price\n"
                   "RATE       the tax-rate letter, A to G\n"
                   "VALUE      quantity times price; when left out it is worked out as the printer\n"
                   "           checks it (the quantity to 4 decimals, the price to 2, rounded half up)\n"
                   "Example: tarvik open line 'Chleb żytni' 2 szt 4.50 A close 9.00",
                   Line, nullptr});
    out.push_back({"close", "TOTAL [FOOTER1 [FOOTER2 [FOOTER3]]]", 1, 4, "tttt", ReceiptRole::Ends,
                   "close the receipt, paid in cash, with up to three footer lines (FP_CLOSERECEIPT)",
                   "TOTAL must be the sum of the lines' values: the printer checks it.", Close, nullptr});
    out.push_back({"cancel", "", 0, 0, "", ReceiptRole::Ends, "cancel the receipt in progress (FP_CANCELRECEIPT)",
                   "May be given at any time; with no receipt in progress the printer has nothing to cancel.",
                   Cancel, nullptr});
    out.push_back({"pay", "FORM AMOUNT [NAME]", 2, 3, "ntt", ReceiptRole::Inside,
                   "record a payment for the extended close (FP_ADDPAYMENT)",
                   "FORM is the payment form's index, 0 to 7 (0 is cash on most printers); NAME its name\n"
                   "on the receipt (15 characters), taken from the first payment on that form. Amounts on\n"
                   "the same form add up. Nothing is sent until close-ex.",
                   Pay, nullptr});
    out.push_back({"pack", "CODE QUANTITY PRICE", 3, 3, "nnt", ReceiptRole::Inside,
                   "sell returnable deposit packs (FP_ADDPACK)",
                   "CODE is the pack's number, QUANTITY how many, PRICE the deposit for one pack. At most 20\n"
                   "pack lines a receipt. Close with close-ex, which adds the deposits to the amount due.",
                   Pack, nullptr});
    out.push_back({"return-pack", "CODE QUANTITY PRICE", 3, 3, "nnt", ReceiptRole::Inside,
                   "take deposit packs back (FP_RETURNPACK)", "As pack; the deposits are taken off the amount due.",
                   ReturnPack, nullptr});
    out.push_back({"close-ex", "TOTAL", 1, 1, "t", ReceiptRole::Ends,
                   "close with the payments and packs recorded (FP_CLOSERECEIPTEX)",
                   "TOTAL is the sum of the lines' values. The payments must cover TOTAL plus the packs sold\n"
                   "minus the packs returned; the printer prints the change. With nothing recorded it is\n"
                   "the plain close.",
                   CloseEx, nullptr});
}

}  // namespace tarvik::cli
