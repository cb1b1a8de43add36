// Opening a receipt, its sale lines, payment forms and deposit packs; the plain close and cancel.
#include <cstdlib>

#include "emulator/model/field_rules.h"
#include "emulator/model/fiscal_model.h"
#include "emulator/model/mazovia.h"
#include "emulator/model/printer_errors.h"

namespace tarvik::emu {

namespace {

// A sale line with this letter registers a returnable pack instead of a taxed sale; a family
// without packSaleLines refuses it with kBadTaxRate.
constexpr char kPackLetter = 'P';   // a returnable pack sent as a sale line
// The opening accepts at most this many extra lines under the shop header, counted by its second
// parameter.
constexpr long kMaxHeaderLines = 3;
// The plain close accepts at most this many footer lines, counted by its third parameter.
constexpr long kMaxFooterLines = 3;

}  // namespace

// Maps a zero-based letter index (A is 0) to its rate. An index outside the tax letters gives -1,
// the same value as an undefined rate, so callers refuse both with one test for a negative result.
int FiscalModel::TaxRate(int letter) const {
    return letter >= 0 && letter < kTaxLetters ? options_.taxRates[letter] : -1;
}

// Takes one or two parameters. The first must be 0; the second, when given, counts the extra
// header lines in the rest, each ended by CR and at most kNameLength bytes. Every check runs
// before any state changes, so a refused opening leaves the phase and the previous receipt as they
// were. Example: params {0, 2} with rest "A\rB\r" prints the shop header, then A and B centred,
// then the receipt title.
int FiscalModel::OpenReceipt(const Command& command) {
    const auto& params = command.params;
    if (params.empty() || params.size() > 2) return err::kBadCommand;
    if (phase_ != Phase::None) return err::kReceiptInProgress;
    const long count = params.size() == 2 ? params[1] : 0;
    if (params[0] != 0 || count < 0 || count > kMaxHeaderLines) return err::kBadField;
    FieldReader fields(command.rest);
    std::vector<std::string> lines;
    for (long i = 0; i < count; ++i) {
        const auto line = fields.Until('\r');
        if (!line || line->size() > kNameLength) return err::kBadField;
        lines.push_back(MazoviaToUtf8(*line));
    }
    // Bytes beyond the announced lines make the command invalid; for example params {0, 1}
    // followed by two lines.
    if (!fields.AtEnd()) return err::kBadField;

    phase_ = Phase::Open;
    // The new Receipt drops the previous receipt's totals, deposits, forms and footer. The last
    // transaction reads as not ok until this receipt is closed.
    receipt_ = Receipt{};
    lastTransactionOk_ = false;
    // The header option is split at each '\n' and every piece is centred. A trailing '\n' adds no
    // empty line, because start then equals the size; "a\n\nb" does print an empty centred line.
    std::size_t start = 0;
    while (start < options_.header.size()) {
        std::size_t end = options_.header.find('\n', start);
        if (end == std::string::npos) end = options_.header.size();
        paper_.Center(options_.header.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) paper_.Center(line);
    paper_.Center("PARAGON FISKALNY");
    return err::kOk;
}

// The parameter is the line number; for a pack line, 0 marks a returned pack. The rest is name CR,
// quantity CR, the letter, then '/' price '/' value '/'. Nothing is counted or printed until every
// check has passed.
int FiscalModel::SaleLine(const Command& command) {
    if (command.params.size() != 1) return err::kBadCommand;
    if (phase_ != Phase::Open) return err::kNoReceipt;
    // This limit is tested before the fields are read, so a full receipt answers kTooManyLines
    // even to a malformed line.
    if (receipt_.lines >= options_.maxLines) return err::kTooManyLines;

    FieldReader fields(command.rest);
    const auto name = fields.Until('\r');
    const auto quantityText = fields.Until('\r');
    const auto letter = fields.Byte();
    const auto slash = fields.Byte();
    const auto priceText = fields.Until('/');
    const auto valueText = fields.Until('/');
    if (command.params[0] < 0 || !name || !quantityText || !letter || slash != '/' || !priceText ||
        !valueText || !fields.AtEnd()) {
        return err::kBadField;
    }
    const auto quantity = ParseQuantity(*quantityText);
    const auto price = ParseMoney(*priceText);
    const auto value = ParseMoney(*valueText);
    if (!quantity || !price || !value) return err::kBadField;

    const std::string itemName = TrimRight(MazoviaToUtf8(*name));
    // The length limit applies to the raw bytes with their trailing spaces, while emptiness is
    // judged after trimming, so a name made only of spaces is refused.
    if (itemName.empty() || name->size() > kNameLength) return err::kBadName;
    if (quantity->units <= 0 || quantity->units > kMaxQuantity) return err::kBadQuantity;
    const bool pack = *letter == kPackLetter;
    const int rateIndex = *letter - 'A';
    if (pack ? !Family().packSaleLines : TaxRate(rateIndex) < 0) return err::kBadTaxRate;
    if (*price <= 0 || *price > kMaxAmount || *value <= 0 || *value > kMaxAmount) {
        return err::kBadPrice;
    }
    // The value sent must agree with LineValue of quantity and price to within kTolerance in
    // either direction. The value sent, not the computed one, is what gets totalled and printed.
    if (std::llabs(LineValue(quantity->units, *price) - *value) > kTolerance) return err::kBadValue;

    ++receipt_.lines;
    // Only a pack line numbered 0 counts as a return. It adds to depositsReturned, which lowers
    // what the close finds due, and its amount prints as a negative number.
    const bool returned = pack && command.params[0] == 0;
    std::string amount = Money(*value);
    if (!pack) {
        receipt_.totals.gross[rateIndex] += *value;
        amount += std::string(" ") + *letter;
    } else if (returned) {
        receipt_.depositsReturned += *value;
        amount = Money(-*value);
    } else {
        receipt_.depositsSold += *value;
    }
    paper_.Left(pack ? (returned ? "KAUCJA ZWRÓCONA " : "KAUCJA POBRANA ") + itemName : itemName);
    const std::string unit = TrimRight(MazoviaToUtf8(quantity->unit));
    paper_.Pair(QuantityText(quantity->units) + (unit.empty() ? "" : " " + unit) + " x " +
                    Money(*price),
                amount);
    return err::kOk;
}

// Records an amount against one of the eight form slots, chosen by the second parameter; the first
// parameter must be 1. Nothing is printed here, because the closes read the forms later. Repeated
// lines for one slot add up, and the name given by the first of them is kept.
int FiscalModel::PaymentLine(const Command& command) {
    const auto& params = command.params;
    if (params.size() != 2) return err::kBadCommand;
    if (phase_ != Phase::Open) return err::kNoReceipt;
    FieldReader fields(command.rest);
    const auto amountText = fields.Until('/');
    const auto name = fields.Until('\r');
    // A family whose form names end with CR sends an empty line after the name.
    const bool emptyLineFollows = !Family().formNameCrEnded || fields.Until('\r') == std::string();
    if (!emptyLineFollows || params[0] != 1 || params[1] < 0 || params[1] >= static_cast<long>(receipt_.forms.size()) ||
        !amountText || !name || name->size() > kFormNameLength || !fields.AtEnd()) {
        return err::kBadField;
    }
    const auto amount = ParseMoney(*amountText);
    if (!amount) return err::kBadField;
    // Zero is accepted. A negative amount or one above kMaxPayment is a price error, not a field
    // error.
    if (*amount < 0 || *amount > kMaxPayment) return err::kBadPrice;

    PaymentForm& form = receipt_.forms[params[1]];
    if (!form.used) {
        form.used = true;
        form.name = TrimRight(MazoviaToUtf8(*name));
    }
    form.amount += *amount;
    return err::kOk;
}

// The first parameter decides the direction: 6 adds to the packs sold, and any other value adds to
// the packs returned. The rest is amount '/', code CR, count CR. A nonzero result from CheckPack
// is returned as it is, and PackValue turns the amount and count into the deposit value for this
// family.
int FiscalModel::DepositPack(const Command& command) {
    if (phase_ != Phase::Open) return err::kNoReceipt;
    FieldReader fields(command.rest);
    const auto amountText = fields.Until('/');
    const auto codeText = fields.Until('\r');
    const auto countText = fields.Until('\r');
    if (!amountText || !codeText || !countText || !fields.AtEnd()) return err::kBadField;
    const auto amount = ParseMoney(*amountText);
    const auto code = ParseCount(*codeText);
    const auto count = ParseCount(*countText);
    if (const int error = CheckPack(code, count, amount)) return error;

    const bool sold = command.params[0] == 6;
    (sold ? receipt_.depositsSold : receipt_.depositsReturned) += PackValue(*count, *amount);
    PrintDeposit(sold, *code, *count, *amount);
    return err::kOk;
}

// With one parameter this is a cancel, which needs 0 and an empty rest. With six it is the plain
// close: the first must be 1 and the third counts footer lines, while the others are not examined.
// The rest is till code CR, the footer lines each ended by CR, then cash '/' total '/'.
int FiscalModel::PlainCloseOrCancel(const Command& command) {
    const auto& params = command.params;
    if (params.size() == 1) {
        if (params[0] != 0 || !command.rest.empty()) return err::kBadField;
        // A cancel with nothing to cancel is carried out as a no-op, so that a host may cancel
        // whenever it is unsure.
        if (phase_ != Phase::None) CancelReceipt();
        return err::kOk;
    }
    if (params.size() != 6) return err::kBadCommand;
    if (phase_ != Phase::Open) return err::kNoReceipt;
    if (params[0] != 1 || params[2] < 0 || params[2] > kMaxFooterLines) return err::kBadField;

    FieldReader fields(command.rest);
    const auto till = fields.Until('\r');
    if (!till || till->size() > kTillCodeLength) return err::kBadField;
    std::vector<std::string> footer;
    for (long i = 0; i < params[2]; ++i) {
        const auto line = fields.Until('\r');
        if (!line || line->size() > kNameLength) return err::kBadField;
        footer.push_back(MazoviaToUtf8(*line));
    }
    const auto cashText = fields.Until('/');
    const auto totalText = fields.Until('/');
    if (!cashText || !totalText || !fields.AtEnd()) return err::kBadField;
    const auto cash = ParseMoney(*cashText);
    const auto total = ParseMoney(*totalText);
    if (!cash || !total) return err::kBadField;

    const std::int64_t sum = receipt_.totals.Gross();
    // Only the gross sales are compared with the total sent; deposits are not part of it.
    if (std::llabs(*total - sum) > kTolerance) return err::kBadTotal;
    if (*cash < 0 || *cash > kMaxAmount) return err::kBadPrice;
    // Deposits registered with the receipt are paid with it; cash 0 means paid exactly.
    const std::int64_t due = sum + receipt_.depositsSold - receipt_.depositsReturned;
    // Example: sales 1000, one pack sold at 50, cash 2000 gives due 1050 and change 950. Cash 0
    // pays exactly 1050, and cash 1000 is refused with kBadPayment.
    if (*cash > 0 && *cash < due - kTolerance) return err::kBadPayment;

    std::vector<std::pair<std::string, std::int64_t>> payments;
    const std::int64_t paid = *cash > 0 ? *cash : due;
    // When returns are at least as large as sales, due is zero or less and no payment line is
    // printed.
    if (paid > 0) payments.emplace_back("GOTÓWKA", paid);
    FixTax();
    PrintSettlement(receipt_.depositsSold, receipt_.depositsReturned, payments,
                    paid > due ? paid - due : 0);
    PrintFooter(footer, MazoviaToUtf8(*till));
    FinishReceipt();
    return err::kOk;
}

}  // namespace tarvik::emu
