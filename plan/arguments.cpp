/*
 * Checks the arguments given to one exported function, each as UTF-8 text or absent, against that
 * function's rule list, and builds the Call for the plan. MakeCall walks RulesOf in signature
 * order, and CheckOne converts each text to Windows-1250 and tests it by its kind. The converted
 * text goes to texts, a whole number to numbers, and the given text to shown. Checks that span
 * several arguments come after that. Any failure returns false with a message headed by the
 * argument's place, and leaves *call untouched.
 */
#include "plan/arguments.h"

#include <cmath>
#include <cstring>

#include "core/text_fields.h"
#include "plan/amounts.h"
#include "plan/text_encoding.h"
#include "receipt/quantity_text.h"

namespace tarvik::plan {
namespace {

// Text is kept as converted text, Rate is one tax letter, Date is day/month/year, Number goes to
// the Call's numbers and Amount is read by ReadAmount.
enum class Kind { Text, Amount, Rate, Date, Number };

// How an amount must look once the driver has read it.
enum class Floor {
    AboveZeroWritten,  // above 0 as written with two decimals (0,001 goes out as 0.00)
    // CheckOne only asks for a value above 0 here; MakeCall checks the quantity's four decimals
    // and width.
    Quantity,          // above 0 as the quantity text shows it (up to four decimals)
    ZeroOrMore,
};

// A brace initializer such as the one for RATE leaves most, least and largest at zero, and the
// Rate and Date checks never read them.
struct Rule {
    const char* name;
    Kind kind;
    // MakeCall refuses a required argument that is absent; a required Text must also be non-empty.
    bool required = false;
    int most = 0;              // Text: characters kept; Amount: characters read; Number: largest value
    int least = 0;             // Number: smallest value
    Floor floor = Floor::ZeroOrMore;
    double largest = 0;        // Amount: largest value (0: none)
    bool cutByDriver = false;  // Text: a longer one is cut by the driver, as documented
};

Rule Text(const char* name, int most, bool required = false) { return {name, Kind::Text, required, most}; }
Rule CutText(const char* name, int most) {
    Rule rule{name, Kind::Text, false, most};
    rule.cutByDriver = true;
    return rule;
}
// Every amount is required.
Rule Money(const char* name, int chars, Floor floor, double largest) {
    Rule rule{name, Kind::Amount, true, chars};
    rule.floor = floor;
    rule.largest = largest;
    return rule;
}
// Every whole number is required, and most holds its largest value.
Rule Whole(const char* name, int least, int most) {
    Rule rule{name, Kind::Number, true, most};
    rule.least = least;
    return rule;
}

// A Money rule with largest 0 has no upper limit, as for CloseReceipt's TOTAL.
constexpr double kLineMost = 99999999.99;
constexpr double kCloseMost = 9999999.99;

// The rules of each function's arguments, in the order of its C signature.
std::vector<Rule> RulesOf(Function function) {
    switch (function) {
        case Function::OpenReceipt:
            return {Text("LINE1", 40), Text("LINE2", 40), Text("LINE3", 40)};
        case Function::AddToReceipt:
            return {Text("NAME", 40, true),
                    Money("QUANTITY", 11, Floor::Quantity, kLineMost),
                    Text("UNIT", 4),
                    Money("PRICE", 11, Floor::AboveZeroWritten, kLineMost),
                    {"RATE", Kind::Rate, true},
                    Money("VALUE", 11, Floor::AboveZeroWritten, kLineMost)};
        case Function::CloseReceipt:
            return {Money("TOTAL", 11, Floor::ZeroOrMore, 0), Text("FOOTER1", 40), Text("FOOTER2", 40),
                    Text("FOOTER3", 40)};
        case Function::ReportAsk: return {Whole("TYPE", 0, 255)};
        case Function::DoReport:
            return {Whole("TYPE", 1, 2), {"FROM", Kind::Date}, {"TO", Kind::Date}};
        case Function::ShowDisplay: return {CutText("LINE1", 20), CutText("LINE2", 20)};
        case Function::OpenReceiptNum: return {Text("NUMBER", 39, true)};
        case Function::Login: return {Text("NUMBER", 8), Text("NAME", 32)};
        case Function::AddPayment:
            return {Whole("FORM", 0, 7), Money("AMOUNT", 10, Floor::ZeroOrMore, kCloseMost), Text("NAME", 15)};
        case Function::AddPack:
        case Function::ReturnPack:
            return {Whole("CODE", 0, 65535), Whole("QUANTITY", 1, 65535),
                    Money("PRICE", 11, Floor::AboveZeroWritten, kLineMost)};
        case Function::CloseReceiptEx: return {Money("TOTAL", 10, Floor::ZeroOrMore, kCloseMost)};
        case Function::ErrInfo: return {Whole("CODE", 0, 255)};
        default: return {};
    }
}

// Characters as a person counts them (UTF-8 code points).
size_t Characters(const std::string& utf8) {
    // A byte counts unless it is a continuation byte (10xxxxxx), so "zł" counts 2.
    size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
    return count;
}

// The text in quotes for a message, a long one cut after 60 characters.
std::string Quoted(const std::string& text) {
    constexpr size_t kShown = 60;
    size_t characters = 0, end = 0;
    // Stops at the first lead byte after 60 characters, so a multi-byte character is never split.
    // The ellipsis is added only when text was cut.
    while (end < text.size() && !(characters == kShown && (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) ++characters;
        ++end;
    }
    return "'" + Printable(text.substr(0, end)) + (end < text.size() ? "...'" : "'");
}

bool ReadWhole(const std::string& text, long long* value) {
    // Needs a non-empty text, which the caller tests first. Allows one sign and then digits only;
    // the 18-character limit keeps stoll in range.
    size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (at == text.size() || text.size() > 18) return false;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    *value = std::stoll(text);
    return true;
}

// day/month/year as the driver reads it, digits only.
bool ReadDate(const std::string& text) {
    int parts[3] = {0, 0, 0};
    int part = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '/') {
            // A slash needs digits before it, and at most two are allowed. Each part takes up to
            // four digits, so "31/10/2026" gives 31, 10, 2026.
            if (digits == 0 || ++part > 2) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 4) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    // The last part needs digits too, so "1/1/" fails.
    return part == 2 && digits > 0 && parts[0] >= 1 && parts[0] <= 31 && parts[1] >= 1 && parts[1] <= 12 &&
           parts[2] >= 1950 && parts[2] <= 2049;
}

// Checks one argument; false with what is wrong.
bool CheckOne(const Rule& rule, const std::string& given, std::string* windows1250, std::string* why) {
    // The host interface ends a text at its first zero byte, so an embedded zero is refused before
    // any conversion.
    if (given.find('\0') != std::string::npos) {
        *why = "holds a zero character, which would end the text there";
        return false;
    }
    std::string conversion;
    if (!Utf8ToWindows1250(given, windows1250, &conversion)) {
        *why = conversion;
        return false;
    }
    // This byte limit holds for every kind, before the kind's own check.
    if (windows1250->size() > kMostTextBytes) {
        *why = "is " + std::to_string(windows1250->size()) + " characters long; the driver takes at most " +
               std::to_string(kMostTextBytes);
        return false;
    }
    switch (rule.kind) {
        case Kind::Text:
            if (rule.required && given.empty()) {
                *why = "must not be empty";
                return false;
            }
            // Compared in Windows-1250 bytes; a display line marked cutByDriver passes at any
            // length up to kMostTextBytes.
            if (!rule.cutByDriver && static_cast<int>(windows1250->size()) > rule.most) {
                *why = Quoted(given) + " has " + std::to_string(Characters(given)) + " characters; the printer keeps " +
                       std::to_string(rule.most);
                return false;
            }
            return true;
        case Kind::Rate:
            if (given.size() == 1 && given[0] >= 'A' && given[0] <= 'G') return true;
            // A lowercase letter still fails, but the message names the capital to use: "b"
            // suggests B.
            if (given.size() == 1 && given[0] >= 'a' && given[0] <= 'g') {
                *why = Quoted(given) + ": the printer takes the tax rate as a capital letter, " +
                       std::string(1, static_cast<char>(given[0] - 'a' + 'A'));
            } else {
                *why = Quoted(given) + " is not a tax rate: one letter, A to G";
            }
            return false;
        case Kind::Date:
            if (ReadDate(given)) return true;
            *why = Quoted(given) + " is not a date as day/month/year, such as 31/10/2026 (years 1950 to 2049)";
            return false;
        case Kind::Number: {
            long long value = 0;
            // A text of only digits, with at most one leading sign, is reported as out of range
            // rather than not a number. A 20-digit TYPE gets "is outside 0 to 255".
            if (given.empty() || !ReadWhole(given, &value)) {
                const bool digits = !given.empty() && given.find_first_not_of("+-0123456789") == std::string::npos &&
                                    given.find_last_of("+-") == 0;
                const bool allDigits = !given.empty() && given.find_first_not_of("0123456789") == std::string::npos;
                *why = Quoted(given) + (digits || allDigits ? " is outside " + std::to_string(rule.least) + " to " +
                                                                  std::to_string(rule.most)
                                                            : std::string(" is not a whole number"));
                return false;
            }
            if (value < rule.least || value > rule.most) {
                *why = Quoted(given) + " is outside " + std::to_string(rule.least) + " to " + std::to_string(rule.most);
                return false;
            }
            return true;
        }
        case Kind::Amount: {
            // The limit is compared with the given UTF-8 bytes.
            if (static_cast<int>(given.size()) > rule.most) {
                *why = Quoted(given) + " is longer than the " + std::to_string(rule.most) +
                       " characters the driver reads";
                return false;
            }
            Amount amount;
            if (!ReadAmount(given, &amount)) {
                *why = Quoted(given) +
                       " is not an amount: digits with a point or a comma, such as 1234.50 or 4,50 (no spaces, "
                       "no currency)";
                return false;
            }
            // ZeroOrMore refuses only negatives. AboveZeroWritten also refuses what rounds to
            // 0.00, such as 0.004.
            const bool tooSmall = rule.floor == Floor::ZeroOrMore ? amount.value < 0
                                  : rule.floor == Floor::AboveZeroWritten
                                      ? !(amount.value > 0) || WrittenWithTwoDecimals(amount.value) == "0.00"
                                      : !(amount.value > 0);
            // A largest of 0 means no upper limit.
            if (tooSmall || (rule.largest > 0 && amount.value > rule.largest)) {
                std::string range = rule.floor == Floor::ZeroOrMore ? "0" : "above 0";
                if (rule.floor == Floor::AboveZeroWritten) range = "above 0 once written with two decimals";
                if (rule.largest > 0) range += " and at most " + WrittenWithTwoDecimals(rule.largest);
                *why = Quoted(given) + " is out of range: it must be " + range;
                return false;
            }
            return true;
        }
    }
    return true;
}

// Header and footer lines: an empty one ends the lines, so a later one would be left out. The index
// of such a line, or 0 when there is none.
size_t LeftOutLine(const std::vector<std::optional<std::string>>& given, size_t first) {
    // An absent line counts as empty. The answer can never be index 0, since an earlier line must
    // have ended the lines: LINE1 "" with LINE2 "x" gives 1.
    bool ended = false;
    for (size_t i = first; i < given.size(); ++i) {
        const bool empty = !given[i] || given[i]->empty();
        if (ended && !empty) return i;
        ended = ended || empty;
    }
    return 0;
}

}  // namespace

// One name per rule, in signature order; a function with no rules gives none.
std::vector<std::string> ArgumentNames(Function function) {
    std::vector<std::string> names;
    for (const Rule& rule : RulesOf(function)) names.push_back(rule.name);
    return names;
}

bool MakeCall(Function function, const std::vector<std::optional<std::string>>& given,
              const std::vector<std::string>& places, Call* call, std::string* error, std::string* place) {
    // The switch's default gives no rules, so any argument passed to such a function is refused as
    // one too many.
    const std::vector<Rule> rules = RulesOf(function);
    // The place of the argument at fault, told apart from the message too when the caller asks.
    const auto placeOf = [&](size_t i) {
        // A place named by the caller wins over the rule's name; past the last rule the name is
        // "?".
        std::string named = i < places.size() && !places[i].empty() ? places[i]
                                                                     : std::string(i < rules.size() ? rules[i].name : "?");
        if (place) *place = named;
        return named;
    };
    // Only the first extra argument is named: a fourth line given to OpenReceipt is named.
    if (given.size() > rules.size()) {
        *error = placeOf(rules.size()) + ": " + FunctionName(function) + " takes " + std::to_string(rules.size()) +
                 " arguments";
        return false;
    }
    Call out;
    out.function = function;
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules[i];
        const bool present = i < given.size() && given[i].has_value();
        if (!present) {
            if (rule.required) {
                *error = placeOf(i) + ": must be given";
                return false;
            }
            // An absent optional text still takes its slot, so indexes such as texts[2] for UNIT
            // stay fixed. Numbers are never absent here, since every Whole is required.
            if (rule.kind != Kind::Number) out.texts.push_back(std::nullopt);
            continue;
        }
        std::string converted, why;
        if (!CheckOne(rule, *given[i], &converted, &why)) {
            *error = placeOf(i) + ": " + why;
            return false;
        }
        // shown holds the given, unconverted texts of present arguments only.
        out.shown.push_back(*given[i]);
        if (rule.kind == Kind::Number) {
            // CheckOne has already bounded the value, and every range fits in 32 bits.
            out.numbers.push_back(static_cast<int32_t>(std::stoll(*given[i])));
        } else {
            out.texts.push_back(converted);
        }
    }
    // What depends on more than one argument.
    if (function == Function::OpenReceipt || function == Function::CloseReceipt) {
        // OpenReceipt's lines start at index 0; CloseReceipt's footers start at 1, after TOTAL.
        const size_t leftOut = LeftOutLine(given, function == Function::OpenReceipt ? 0 : 1);
        if (leftOut) {
            *error = placeOf(leftOut) + ": an empty line before it ends the lines, so this one would be left out";
            return false;
        }
    }
    if (function == Function::DoReport) {
        // numbers[0] exists because TYPE is required: type 2 is the period report and type 1 the
        // daily one.
        const bool period = out.numbers[0] == 2;
        // True when FROM or TO is present, either one.
        const bool dates = given.size() > 1 && (given[1] || (given.size() > 2 && given[2]));
        if (period && (given.size() < 3 || !given[1] || !given[2])) {
            *error = placeOf(1) + ": the period report takes FROM and TO as day/month/year, such as 1/10/2026 31/10/2026";
            return false;
        }
        if (!period && dates) {
            *error = placeOf(1) + ": the daily report takes no dates";
            return false;
        }
    }
    if (function == Function::AddToReceipt) {
        // The quantity as the printer lays it out, with its unit: at most 17 characters and not 0.
        Amount quantity;
        // CheckOne has already accepted this text, so the result is not tested.
        ReadAmount(*given[1], &quantity);
        const bool unit = out.texts[2] && !out.texts[2]->empty();
        char unitField[8] = {};
        // The unit passes through FormatTextField at width 4 before the quantity text is built
        // with it.
        if (unit) FormatTextField(static_cast<int>(out.texts[2]->size()), 4, unitField, out.texts[2]->c_str(), true);
        char text[64];
        const QuantityText written = BuildQuantityText(quantity.value, unit ? unitField : nullptr, text, sizeof text);
        // Refuses a quantity whose text, unit included, needs more than 17 characters, or that
        // shows as 0 with four decimals.
        if (written.showsZero || written.length > 17) {
            *error = placeOf(1) + ": " + Quoted(*given[1]) +
                     (written.showsZero ? " shows as 0 with four decimals" : " does not fit the quantity's place on the line");
            return false;
        }
    }
    *call = out;
    return true;
}

}  // namespace tarvik::plan
