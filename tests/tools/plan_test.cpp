// The plan library without a printer: text conversion, amounts as the driver reads them, the
// worked-out sale value, the checks of every argument and of a whole plan, and how a receipt
// document becomes calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "plan/amounts.h"
#include "plan/arguments.h"
#include "plan/plan_checks.h"
#include "plan/receipt_document.h"
#include "plan/sale_value.h"
#include "plan/status_bits.h"
#include "plan/text_encoding.h"

namespace tarvik::plan {
namespace {

// A string with every Polish diacritic in both cases, plus the euro sign, goes to Windows-1250 and
// back. The round trip must return the same UTF-8, so each of these characters maps to one byte in
// the code page and back again.
TEST(TextEncoding, PolishLettersBothWays) {
    const std::string utf8 = "Zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ €";
    std::string cp1250, error;
    // ASSERT stops the test here, so a failed conversion does not go on to compare a half-filled
    // cp1250 string.
    ASSERT_TRUE(Utf8ToWindows1250(utf8, &cp1250, &error)) << error;
    EXPECT_EQ(cp1250, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \xA5\xCA\xA3\xD1\xD3\x8C\x8F\xAF \x80");
    EXPECT_EQ(Windows1250ToUtf8(cp1250), utf8);
}

// Each case is a text the converter must refuse, with a fragment its error must contain. A code
// point missing from the code page is reported by character position, and input that is not
// well-formed UTF-8 by byte position, both counted from 1. For example, "Øl" fails at character 1
// and "ab\xC5" at byte 3.
TEST(TextEncoding, RefusesWhatTheCodePageCannotWrite) {
    struct Case {
        std::string text;
        std::string inMessage;
    };
    const Case cases[] = {
        {"Kawa ☕", "U+2615, character 6"},       // no Windows-1250 byte
        {"Øl", "U+00D8, character 1"},             // Latin-1, not in 1250
        {"ab\xC5", "not UTF-8 (byte 3)"},          // cut sequence
        {"\xC0\xAF", "not UTF-8 (byte 1)"},        // overlong '/'
        {"x\xED\xA0\x80", "not UTF-8 (byte 2)"},   // a surrogate
    };
    for (const Case& c : cases) {
        std::string out, error;
        // Only a fragment is looked for with find, so the message may carry more text around the
        // position.
        EXPECT_FALSE(Utf8ToWindows1250(c.text, &out, &error)) << c.text;
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
    }
}

// Each case gives quantity and price as texts and the value written with two decimals. The
// printer's input is worked out as a comma or point decimal, and the product is rounded half up to
// grosze. Example: 1,25 × 6,80 = 8.5 gives "8.50". At 99999999.99 squared the product is
// 9999999998000000.0001, which still comes out in plain digits, cut to "9999999998000000.00".
TEST(SaleValue, WorkedOutAsThePrinterChecksIt) {
    struct Case {
        const char* quantity;
        const char* price;
        const char* value;
    };
    const Case cases[] = {
        {"2", "4.50", "9.00"},
        {"1,25", "6,80", "8.50"},
        {"0.333", "3", "1.00"},       // 0.999 rounds half up to grosze
        {"3", "0.335", "1.02"},       // the price goes on the line as 0.34 (%.2f of the double)
        {"0.00005", "10", "0.00"},    // the quantity goes on the line as 0.0001
        {"99999999.99", "99999999.99", "9999999998000000.00"},
        {"1.23456", "1.00", "1.23"},  // 1.2346 on the line
    };
    // ASSERT inside the loop ends the test at the first case that cannot be worked out, since its
    // value would be meaningless.
    for (const Case& c : cases) {
        std::string value, error;
        ASSERT_TRUE(WorkOutValue(c.quantity, c.price, &value, &error)) << c.quantity << " x " << c.price << ": " << error;
        EXPECT_EQ(value, c.value) << c.quantity << " x " << c.price;
    }
    // A zero quantity, a negative price, words, nan and an empty quantity must all be refused;
    // only the refusal is checked, not the message.
    for (const auto& [quantity, price] : {std::pair{"0", "1"}, {"1", "-2"}, {"abc", "1"}, {"1", "nan"}, {"", "1"}}) {
        std::string value, error;
        EXPECT_FALSE(WorkOutValue(quantity, price, &value, &error)) << quantity << " x " << price;
    }
}

// Writes one line per call: the entry-point name, then each shown argument after a bar, so a whole
// plan compares as one string. The shown words keep the texts as given (UTF-8, commas kept), and
// an absent argument leaves no word: a line without a unit has five words, not six.
std::string Calls(const Plan& plan) {
    std::string out;
    for (const Call& call : plan) {
        out += FunctionName(call.function);
        for (const std::string& word : call.shown) out += "|" + word;
        out += "\n";
    }
    return out;
}

// The document lists its keys in reverse order, yet the calls come out opening, items, packs sold,
// packs returned, payments, extended close. Numbers given as JSON numbers keep their written form
// (0.5 stays "0.5", 30 stays "30"). A missing quantity becomes 1, and a missing value is worked
// out (2 × 4.50 = 9.00). The close total 37.49 is the items alone: 9.00 + 8.50 + 19.99.
TEST(ReceiptDocument, BecomesTheCallsInOrder) {
    Plan steps;
    std::string error;
    ASSERT_TRUE(ReadReceiptDocument(R"({
        "payments": [{"form": 2, "amount": "20.00", "name": "Karta"}, {"form": 0, "amount": 30}],
        "returned_packs": [{"code": 1, "quantity": 2, "price": "0.50"}],
        "packs": [{"code": 1, "quantity": 6, "price": 0.5}],
        "items": [{"name": "Chleb żytni", "quantity": 2, "unit": "szt", "price": "4.50", "rate": "A"},
                  {"name": "Gruszki", "quantity": "1,25", "unit": "kg", "price": "6.80", "rate": "B"},
                  {"name": "Kawa", "price": 19.99, "rate": "B", "value": "19.99"}],
        "header": ["Sklep Pod Lipą"]})",
                                &steps, &error))
        << error;
    EXPECT_EQ(Calls(steps),
              "FP_OPENRECEIPT|Sklep Pod Lipą\n"
              "FP_ADDTORECEIPT|Chleb żytni|2|szt|4.50|A|9.00\n"
              "FP_ADDTORECEIPT|Gruszki|1,25|kg|6.80|B|8.50\n"
              "FP_ADDTORECEIPT|Kawa|1|19.99|B|19.99\n"
              "FP_ADDPACK|1|6|0.5\n"
              "FP_RETURNPACK|1|2|0.50\n"
              "FP_ADDPAYMENT|2|20.00|Karta\n"
              "FP_ADDPAYMENT|0|30\n"
              "FP_CLOSERECEIPTEX|37.49\n");
    // The driver's arguments: Windows-1250 texts, numbers, an absent unit as no text at all.
    EXPECT_EQ(steps[1].texts[0], "Chleb \xBFytni");
    // Index 0 is the opening, so steps[3] is the Kawa line, whose third text, the unit, was never
    // given.
    EXPECT_FALSE(steps[3].texts[2].has_value());
    // steps[6] is the first payment; its form 2 is its only whole-number argument, while the
    // amount and name travel as texts.
    EXPECT_EQ(steps[6].numbers, std::vector<int32_t>{2});
    // where names the place in the document a call came from, which the error messages of later
    // checks can quote.
    EXPECT_EQ(steps[1].where, "items[0]");
}

// With no payments, a total given and a footer, the plain close is chosen: the receipt number goes
// to FP_OPENRECEIPTNUM in place of header lines, and FP_CLOSERECEIPT takes the total and the
// footer line.
TEST(ReceiptDocument, PlainCloseWithFooterAndNumber) {
    Plan steps;
    std::string error;
    ASSERT_TRUE(ReadReceiptDocument(R"({"number": "A/17", "items": [{"name": "Mleko", "price": "3.19", "rate": "A"}],
                                    "footer": ["Dziękujemy"], "total": "3.19"})",
                                &steps, &error))
        << error;
    EXPECT_EQ(Calls(steps), "FP_OPENRECEIPTNUM|A/17\nFP_ADDTORECEIPT|Mleko|1|3.19|A|3.19\nFP_CLOSERECEIPT|3.19|Dziękujemy\n");
}

// Each pair is a document and a fragment of the error it must give. Every one must be refused with
// steps left empty, so nothing of a bad document reaches the printer. In the last case, 10.00 plus
// two packs at 0.50 makes 11.00 due against 10.00 paid.
TEST(ReceiptDocument, RefusedBeforeAnythingIsSent) {
    const std::pair<std::string, std::string> cases[] = {
        {"[1]", "must be an object"},
        {"{\"items\": []}", "at least one item"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\", \"qty\": 2}]}", "items[0]: unknown key \"qty\""},
        {"{\"items\": [{\"name\": \"x\", \"rate\": \"A\"}]}", "items[0]: needs price"},
        {"{\"items\": [{\"name\": \"Kawa ☕\", \"price\": 1, \"rate\": \"A\"}]}", "U+2615"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\"}], \"footer\": [\"a\"], \"close\": \"extended\"}",
         "no footer lines"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\"}], \"payments\": [{\"form\": 0, \"amount\": 1}], "
         "\"close\": \"plain\"}",
         "use \"extended\""},
        {"{\"header\": [\"a\", \"b\", \"c\", \"d\"], \"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\"}]}",
         "at most 3"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\"}], \"payments\": [{\"form\": \"cash\", \"amount\": 1}]}",
         "payments[0].form: must be a whole number"},
        {"{\"items\": ", "not JSON"},
        // What a plain parse would let pass, or would throw on.
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"price\": 999999, \"rate\": \"A\"}]}",
         "items[0]: the key \"price\" is given twice"},
        {"{\"items\": [{\"name\": \"Chleb\\u0000Kawior\", \"price\": 1, \"rate\": \"A\"}]}",
         "items[0].name: a text holds a zero character"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1e400, \"rate\": \"A\"}]}", "the number 1e400 is too large"},
        {"{\"items\": [{\"name\": \"x\", \"price\": " + std::string(5000, '9') + ", \"rate\": \"A\"}]}",
         "is too large"},
        {std::string(100, '[') + std::string(100, ']'), "nested deeper"},
        // Numbers and lengths past what the driver takes.
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\"}], \"payments\": [{\"form\": 4294967296, "
         "\"amount\": 1}]}",
         "payments[0].form: '4294967296' is outside 0 to 7"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"A\"}], \"packs\": [{\"code\": 65537, \"quantity\": 1, "
         "\"price\": 0.5}], \"payments\": [{\"form\": 0, \"amount\": 2}]}",
         "packs[0].code: '65537' is outside 0 to 65535"},
        {"{\"items\": [{\"name\": \"" + std::string(70000, 'x') + "\", \"price\": 1, \"rate\": \"A\"}]}",
         "items[0].name: is 70000 characters long"},
        // Amounts and rates as the driver and the printer take them; payments against the sums.
        {"{\"items\": [{\"name\": \"x\", \"price\": \"1 234,50\", \"rate\": \"A\"}]}", "items[0].price: '1 234,50' is not an amount"},
        {"{\"items\": [{\"name\": \"x\", \"price\": \"4,50 zł\", \"rate\": \"A\"}]}", "items[0].price: '4,50 zł' is not"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 1, \"rate\": \"a\"}]}", "items[0].rate: 'a': the printer takes"},
        {"{\"items\": [{\"name\": \"x\", \"price\": 10, \"rate\": \"A\"}], \"packs\": [{\"code\": 1, \"quantity\": 2, "
         "\"price\": 0.5}], \"payments\": [{\"form\": 0, \"amount\": \"10.00\"}]}",
         "close: the payments (10.00) do not cover the total 10.00 plus the deposits sold 1.00 minus those returned 0.00: "
         "11.00 is due"},
    };
    for (const auto& [text, inMessage] : cases) {
        Plan steps;
        std::string error;
        // substr(0, 200) keeps the failure output short for the cases built from thousands of
        // characters.
        EXPECT_FALSE(ReadReceiptDocument(text, &steps, &error)) << text.substr(0, 200);
        EXPECT_NE(error.find(inMessage), std::string::npos) << text.substr(0, 200) << " -> " << error;
        EXPECT_TRUE(steps.empty()) << text.substr(0, 200);
    }
}

// The padding alone is kMostDocumentBytes long, so the thirteen bytes of the object around it take
// the text past the cap.
TEST(ReceiptDocument, SizeIsCapped) {
    Plan steps;
    std::string error;
    const std::string huge = "{\"items\": [" + std::string(kMostDocumentBytes, ' ') + "]}";
    EXPECT_FALSE(ReadReceiptDocument(huge, &steps, &error));
    EXPECT_NE(error.find("larger than 1024 KiB"), std::string::npos) << error;
}

// Amounts are held in thousandths and rounded half up at the fourth decimal: 0.0005 gives 1 and
// 0.0004 gives 0. A point or a comma is accepted, even leading or trailing (".5", "5."), and a
// minus but not a plus. Spaces, digit grouping, exponents, hex, a currency sign and a second
// separator are refused.
TEST(Amounts, ReadWholeAsTheDriverReadsThem) {
    struct Case {
        const char* text;
        bool read;
        int64_t thousandths;
    };
    const Case cases[] = {
        {"4.50", true, 4500},   {"4,5", true, 4500},    {"12", true, 12000},   {".5", true, 500},
        {"-1,25", true, -1250}, {"0.0005", true, 1},    {"0.0004", true, 0},   {"5.", true, 5000},
        {"1 234,50", false, 0}, {"4,50 zł", false, 0},  {"1e3", false, 0},     {"0x10", false, 0},
        {"nan", false, 0},      {" 4.50", false, 0},    {"4.50 ", false, 0},   {"", false, 0},
        {"-", false, 0},        {".", false, 0},        {"1.2.3", false, 0},   {"+4", false, 0},
    };
    for (const Case& c : cases) {
        Amount amount;
        // After a refusal the amount is not compared, since its contents are then not part of the
        // rule being tested.
        EXPECT_EQ(ReadAmount(c.text, &amount), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(amount.thousandths, c.thousandths) << c.text;
        }
    }
}

// Each case is a function, its arguments as given, and a fragment of the error naming the argument
// in capitals; an empty fragment means the call must be made. 65538 and 4294967296 would land on 2
// and 0 if cut to 16 or 32 bits, yet must be refused as outside 0 to 7. A name holding terminal
// escape bytes is accepted.
TEST(Arguments, RefusedNamingTheArgument) {
    struct Case {
        Function function;
        std::vector<std::optional<std::string>> given;
        std::string inMessage;  // empty: accepted
    };
    const Case cases[] = {
        {Function::AddPayment, {"4294967296", "10"}, "FORM: '4294967296' is outside 0 to 7"},
        {Function::AddPayment, {"65538", "10"}, "FORM: '65538' is outside 0 to 7"},
        {Function::AddPayment, {"123456789012345678901234", "10"}, "FORM: '123456789012345678901234' is outside 0 to 7"},
        {Function::AddPayment, {"2.0", "10"}, "FORM: '2.0' is not a whole number"},
        {Function::AddPayment, {"0", "10000000"}, "AMOUNT: '10000000' is out of range"},
        {Function::AddPayment, {"0", "1.00", "Karta płatnicza VISA"}, "NAME: 'Karta płatnicza VISA' has 20 characters"},
        {Function::AddPack, {"65537", "65537", "0.50"}, "CODE: '65537' is outside 0 to 65535"},
        {Function::AddPack, {"1", "0", "0.50"}, "QUANTITY: '0' is outside 1 to 65535"},
        {Function::AddPack, {"-1", "1", "0.50"}, "CODE: '-1' is outside"},
        {Function::AddPack, {"1", "1", "0.001"}, "PRICE: '0.001' is out of range: it must be above 0 once written"},
        {Function::AddToReceipt, {std::string(41, 'x'), "1", std::nullopt, "1", "A", "1"}, "NAME: 'xxxx"},
        {Function::AddToReceipt, {"x", "1", std::nullopt, std::string(20000, '1'), "A", "1"},
         "PRICE: '" + std::string(60, '1') + "...' is longer than the 11 characters"},
        {Function::AddToReceipt, {"x", "1", "kilo", "1", "A", "1"}, ""},
        {Function::AddToReceipt, {"x", "1", "kilos", "1", "A", "1"}, "UNIT: 'kilos' has 5 characters; the printer keeps 4"},
        {Function::AddToReceipt, {"x", "0.00001", std::nullopt, "1", "A", "1"}, "QUANTITY: '0.00001' shows as 0"},
        {Function::AddToReceipt, {"x", "123456789012", std::nullopt, "1", "A", "1"}, "QUANTITY: '123456789012' is longer than the 11"},
        {Function::AddToReceipt, {"x", "1", std::nullopt, "1", "H", "1"}, "RATE: 'H' is not a tax rate"},
        {Function::AddToReceipt, {"x", "1", std::nullopt, "1", "AB", "1"}, "RATE: 'AB' is not a tax rate"},
        {Function::AddToReceipt, {"Chleb\x1b]0;pwned\x07", "1", std::nullopt, "1", "A", "1"}, ""},
        {Function::OpenReceipt, {"Sklep", "", "ul. Lipowa"}, "LINE3: an empty line before it ends the lines"},
        {Function::CloseReceipt, {"1.00", "", "Dziękujemy"}, "FOOTER2: an empty line before it ends the lines"},
        {Function::DoReport, {"2", "2026-10-01", "31/10/2026"}, "FROM: '2026-10-01' is not a date as day/month/year"},
        {Function::DoReport, {"2", "31/10/2026"}, "the period report takes FROM and TO"},
        {Function::DoReport, {"1", "1/10/2026"}, "the daily report takes no dates"},
        {Function::DoReport, {"2", "1/10/2026", "31/10/2049"}, ""},
        {Function::DoReport, {"2", "1/10/2026", "31/10/2050"}, "TO: '31/10/2050' is not a date"},
        {Function::ShowDisplay, {std::string(30, 'x')}, ""},  // the display cuts, as documented
        {Function::ShowDisplay, {std::string(40000, 'x')}, "LINE1: is 40000 characters long; the driver takes at most 32767"},
        {Function::Login, {"123456789", "Zofia"}, "NUMBER: '123456789' has 9 characters; the printer keeps 8"},
        {Function::ErrInfo, {"256"}, "CODE: '256' is outside 0 to 255"},
        {Function::OpenReceiptNum, {std::string("A\0B", 3)}, "NUMBER: holds a zero character"},
    };
    for (const Case& c : cases) {
        Call call;
        std::string error;
        const bool made = MakeCall(c.function, c.given, {}, &call, &error);
        // Both ways are checked: a refused call must not be made, and an accepted one must not
        // report an error.
        EXPECT_EQ(made, c.inMessage.empty()) << FunctionName(c.function) << ": " << error;
        if (!made) {
            EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
        }
    }
}

// Plans of whole calls checked for receipt order and sums, and for whether the failure is a
// receipt call with no receipt open. On one form, 5 + 3.999 = 8.999 is 0.001 short of 9.00 and
// passes, while 8.998 is 0.002 short and is refused. Packs 3 × 0.50 sold and one returned make
// 10.00 due, met by 10. Without the return, 9.00 + 1.50 = 10.50 is due.
TEST(PlanChecks, OrderAndSumsOfReceipts) {
    const auto call = [](Function function, std::vector<std::optional<std::string>> given) {
        Call made;
        std::string error;
        EXPECT_TRUE(MakeCall(function, given, {}, &made, &error)) << error;
        return made;
    };
    const Call open = call(Function::OpenReceipt, {});
    const Call line = call(Function::AddToReceipt, {"x", "2", std::nullopt, "4.50", "A", "9.00"});
    const Call closeEx = call(Function::CloseReceiptEx, {"9.00"});
    const Call display = call(Function::ShowDisplay, {"Suma", "9,00"});
    struct Case {
        Plan plan;
        std::string inMessage;  // empty: accepted
        bool noReceiptOpen = false;
    };
    const Case cases[] = {
        {{open, line, call(Function::CloseReceipt, {"9.00"}), display}, ""},
        {{open, line, display, closeEx}, "FP_SHOWDISPLAY: between the opening and the close it would cancel"},
        {{open, line, open}, "the receipt opened before is not closed"},
        {{line, closeEx}, "FP_ADDTORECEIPT: no receipt is open before it", true},
        {{call(Function::CloseReceipt, {"1"})}, "FP_CLOSERECEIPT: no receipt is open", true},
        {{call(Function::CancelReceipt, {}), open, line, call(Function::CancelReceipt, {})}, ""},
        // Payments on one form add up; a tenth of a grosz short is let through, as by the driver.
        {{open, line, call(Function::AddPayment, {"0", "5"}), call(Function::AddPayment, {"0", "3.999"}), closeEx}, ""},
        {{open, line, call(Function::AddPayment, {"0", "8.998"}), closeEx}, "do not cover the total 9.00"},
        {{open, line, call(Function::AddPack, {"1", "3", "0.50"}), call(Function::ReturnPack, {"1", "1", "0.50"}),
          call(Function::AddPayment, {"1", "10"}), closeEx},
         ""},
        {{open, line, call(Function::AddPack, {"1", "3", "0.50"}), call(Function::AddPayment, {"1", "10"}), closeEx},
         "10.50 is due"},
        {{open, line, call(Function::AddPayment, {"0", "9"}), call(Function::CloseReceipt, {"9.00"})},
         "the plain close leaves out the payments"},
    };
    for (const Case& c : cases) {
        const PlanCheck check = CheckPlan(c.plan);
        EXPECT_EQ(check.ok, c.inMessage.empty()) << check.error;
        if (!check.ok) {
            EXPECT_NE(check.error.find(c.inMessage), std::string::npos) << check.error;
        }
        EXPECT_EQ(check.noReceiptOpen, c.noReceiptOpen) << check.error;
    }
    // One opening and 256 identical lines: the 256th passes the limit of 255 sale lines.
    Plan longReceipt = {open};
    for (int i = 0; i < 256; ++i) longReceipt.push_back(line);
    EXPECT_NE(CheckPlan(longReceipt).error.find("at most 255 sale lines"), std::string::npos);
}

// A call made from its arguments as given, which must be accepted.
Call Made(Function function, std::vector<std::optional<std::string>> given) {
    Call made;
    std::string error;
    EXPECT_TRUE(MakeCall(function, given, {}, &made, &error)) << error;
    return made;
}

// The extended close at the amounts' exact values, at its thresholds: short by more than 0.001 is
// refused, as the driver refuses the close with 22; anything else goes through.
TEST(PlanChecks, PaymentsCountAtTheirTextsExactValue) {
    // Each case adds recorded payments and packs to a fixed receipt of one line at 10.00. The
    // check works on the texts' exact values, not on thousandths: 9.9985 read to thousandths would
    // round to 9.999, only 0.001 short, yet it is refused as 0.0015 short.
    struct Case {
        std::vector<Call> recorded;  // payments and packs
        const char* total;
        std::string inMessage;  // empty: accepted
    };
    // Payments default to form 0; passing a form lets cases spread payments over forms, which must
    // still add up.
    const auto pay = [](const char* amount, const char* form = "0") { return Made(Function::AddPayment, {form, amount}); };
    const auto sold = [](const char* quantity, const char* price) { return Made(Function::AddPack, {"1", quantity, price}); };
    const auto back = [](const char* quantity, const char* price) {
        return Made(Function::ReturnPack, {"1", quantity, price});
    };
    // Across forms, 5.0005 + 4.9984 = 9.9989 is 0.0011 short and refused, while 4.9985 brings it
    // to 0.001 short and passes. With two packs at 0.505, 11.01 is due, so 11.0089 is 0.0011
    // short. The comma in 9,9985 is shown as a point in the message.
    const Case cases[] = {
        {{pay("11.015", "2")}, "10.00", ""},  // change 1.015
        {{pay("11.015", "2")}, "10.01", ""},
        {{pay("10.0049")}, "10.00", ""},
        {{pay("9.9985")}, "10.00",
         "the payments (9.9985) do not cover the total 10.00 plus the deposits sold 0.00 minus those returned 0.00: "
         "10.00 is due"},
        {{pay("9,9985")}, "10.00", "the payments (9.9985) do not cover"},
        {{pay("0.999")}, "1.00", ""},  // short by exactly 0.001
        {{pay("1.005")}, "1.00", ""},
        {{pay("8.9989")}, "9.00", "the payments (8.9989) do not cover the total 9.00"},
        {{pay("8.999")}, "9.00", ""},
        {{pay("5,0005", "0"), pay("4.9984", "1")}, "10.00", "the payments (9.9989) do not cover"},
        {{pay("5,0005", "1"), pay("4.9985", "1")}, "10.00", ""},
        {{pay("0")}, "10.00", "the payments (0.00) do not cover the total 10.00"},
        {{pay("0")}, "0.0009", ""},
        // Packs at their prices' exact values, times the quantity.
        {{sold("2", "0.505"), pay("11.0089")}, "10.00",
         "the payments (11.0089) do not cover the total 10.00 plus the deposits sold 1.01 minus those returned 0.00: "
         "11.01 is due"},
        {{sold("2", "0.505"), pay("11.009")}, "10.00", ""},
        {{sold("3", "0.3333"), back("1", "0.0055"), pay("10.9933")}, "10.00",
         "the payments (10.9933) do not cover the total 10.00 plus the deposits sold 0.9999 minus those returned "
         "0.0055: 10.9944 is due"},
        {{sold("3", "0.3333"), back("1", "0.0055"), pay("10.9934")}, "10.00", ""},
        // Without a payment the printer takes the amount due as paid, and the driver asks nothing.
        {{sold("2", "0.50")}, "10.00", ""},
        {{sold("2", "0.50"), back("1", "0.50")}, "0", ""},
    };
    for (const Case& c : cases) {
        // The sale line's value is 10, but the close uses the case's own total text, so the due
        // amount follows the total as given.
        Plan plan = {Made(Function::OpenReceipt, {}), Made(Function::AddToReceipt, {"x", "1", std::nullopt, "10", "A", "10"})};
        plan.insert(plan.end(), c.recorded.begin(), c.recorded.end());
        plan.push_back(Made(Function::CloseReceiptEx, {c.total}));
        std::string calls;
        for (const Call& call : plan) calls += Describe(call) + " ";
        const PlanCheck check = CheckPlan(plan);
        EXPECT_EQ(check.ok, c.inMessage.empty()) << calls << check.error;
        if (!c.inMessage.empty()) {
            EXPECT_NE(check.error.find(c.inMessage), std::string::npos) << check.error;
            // call is the index of the refused call; the sums are only decided at the close, the
            // plan's last call.
            EXPECT_EQ(check.call, plan.size() - 1);
        }
    }
}

// Millionths written with `decimals` decimals (the value a multiple of 10^(6 - decimals)), a point
// or a comma before them. Shown: as a message writes an amount, two decimals at least and no
// trailing zero past them.
std::string Millionths(int64_t value, int decimals, char point = '.') {
    // Splits off the sign and works on the magnitude, so the digits of a negative value come out
    // as for a positive one.
    const bool negative = value < 0;
    const int64_t magnitude = negative ? -value : value;
    // Adding 1000000 pads the millionths to seven digits with a leading 1; dropping it and keeping
    // `decimals` digits keeps leading zeros. Example: 1050000 with 2 decimals gives "1050000",
    // then "05", so the result is "1.05".
    std::string fraction = std::to_string(magnitude % 1000000 + 1000000).substr(1, static_cast<size_t>(decimals));
    return (negative ? "-" : "") + std::to_string(magnitude / 1000000) + (decimals > 0 ? point + fraction : "");
}
// Writes all six decimals, then drops trailing zeros until two remain. Example: 9998900 gives
// "9.998900", which becomes "9.9989"; 10000000 gives "10.000000", which becomes "10.00".
std::string Shown(int64_t value) {
    std::string text = Millionths(value, 6);
    while (text.size() > 3 && text[text.size() - 3] != '.' && text.back() == '0') text.pop_back();
    return text;
}

// Random receipts with amounts of 0 to 6 decimals, paid close to what is due, checked against the
// driver's rule worked out here on whole millionths: with any payment, refused when the payments
// fall short of the total plus the deposits sold minus those returned by more than 1000.
TEST(PlanChecks, SeededAgainstTheRuleOnWholeMillionths) {
    // A fixed seed makes every run draw the same receipts, so a failure can be repeated.
    std::mt19937 random(20261213);
    // Draws from 0 to n - 1; n must be above zero.
    const auto below = [&](int64_t n) { return static_cast<int64_t>(random() % static_cast<uint64_t>(n)); };
    // kUnits[d] is the step in millionths of an amount written with d decimals.
    const int64_t kUnits[7] = {1000000, 100000, 10000, 1000, 100, 10, 1};
    // A random amount of at most `most` millionths with 0 to 6 decimals: its text and its value.
    const auto amount = [&](int64_t least, int64_t most, int64_t* value) {
        const int decimals = static_cast<int>(below(7));
        const int64_t unit = kUnits[decimals];
        *value = (least + unit - 1) / unit * unit + below((most - least) / unit + 1) * unit;
        // A quarter of the amounts are written with a comma, so both separators reach the check.
        return Millionths(*value, decimals, below(4) == 0 ? ',' : '.');
    };
    // -1001, -1000 and -999 millionths straddle the refusal limit of 1000 on either side.
    const int64_t kNear[] = {-1001, -1000, -999, 0, 1, 4999, 5000, 5001};
    int runs = 0, passedRefused = 0, refusedTaken = 0, refusals = 0, wrongMessages = 0;
    for (; runs < 20000; ++runs) {
        Plan plan = {Made(Function::OpenReceipt, {}), Made(Function::AddToReceipt, {"x", "1", std::nullopt, "1", "A", "1"})};
        int64_t total = 0, deposits = 0, returns = 0, paid = 0;
        const std::string totalText = amount(0, 300000000, &total);
        // Kind 0 adds up to two packs sold and kind 1 up to one returned; each adds quantity ×
        // price to its own sum.
        for (int kind = 0; kind < 2; ++kind) {
            for (int64_t n = below(kind == 0 ? 3 : 2); n > 0; --n) {
                int64_t price = 0;
                const int64_t quantity = 1 + below(5);
                const std::string priceText = amount(10000, 4999999, &price);
                plan.push_back(Made(kind == 0 ? Function::AddPack : Function::ReturnPack,
                                    {std::to_string(below(100)), std::to_string(quantity), priceText}));
                (kind == 0 ? deposits : returns) += quantity * price;
            }
        }
        // due can fall below zero when returns outweigh the total and deposits; the wanted last
        // payment is held at zero then.
        const int64_t due = total + deposits - returns;
        // About a tenth of the receipts carry no payment; the rule never refuses those.
        const int64_t payments = below(10) == 0 ? 0 : 1 + below(3);
        for (int64_t n = 1; n <= payments; ++n) {
            int64_t value = 0;
            std::string text;
            if (n < payments) {
                // Payments before the last take at most an even share of the due amount each,
                // leaving the rest to the last.
                text = amount(0, std::max<int64_t>(due / payments, 0), &value);
            } else {
                // The last one brings the balance near a threshold, at the precision of its decimals.
                const int64_t offset = below(2) ? kNear[below(8)] : below(40001) - 20000;
                const int decimals = static_cast<int>(below(7));
                const int64_t unit = kUnits[decimals];
                int64_t wanted = std::max<int64_t>(due - paid + offset, 0);
                // Rounds down to the unit, or half the time up when not already a multiple, so the
                // payment lands on either side of the wanted value. Example: 1234567 at unit 10000
                // becomes 1230000 or 1240000.
                wanted = (wanted / unit + (below(2) && wanted % unit ? 1 : 0)) * unit;
                // Caps the payment at the largest multiple of the unit not above 999999999
                // millionths.
                value = std::min<int64_t>(wanted, 999999999 / unit * unit);
                text = Millionths(value, decimals);
            }
            // The form is drawn from 0 to 3, so payments on different forms must add up as one.
            plan.push_back(Made(Function::AddPayment, {std::to_string(below(4)), text}));
            paid += value;
        }
        plan.push_back(Made(Function::CloseReceiptEx, {totalText}));

        // The rule on whole millionths: refused only with at least one payment, and only when
        // short by more than 1000.
        const bool refused = payments > 0 && paid - due < -1000;
        const PlanCheck check = CheckPlan(plan);
        refusals += refused;
        // check.ok equal to refused means the check and the rule disagree; only the first five
        // such receipts are printed.
        if (check.ok == refused) {
            (refused ? passedRefused : refusedTaken) += 1;
            if (passedRefused + refusedTaken <= 5) {
                std::string calls;
                for (const Call& call : plan) calls += Describe(call) + " ";
                ADD_FAILURE() << calls << (refused ? "passed; the driver refuses it" : check.error);
            }
        } else if (refused) {
            // Built with Shown, so the expected amounts are written in the same style as the
            // check's message.
            const std::string expected = "the payments (" + Shown(paid) + ") do not cover the total " + Shown(total) +
                                         " plus the deposits sold " + Shown(deposits) + " minus those returned " +
                                         Shown(returns) + ": " + Shown(due) + " is due";
            if (check.error.find(expected) == std::string::npos && ++wrongMessages <= 5) {
                ADD_FAILURE() << check.error << "\nexpected: " << expected;
            }
        }
    }
    // Every disagreement and every wrong message is counted, even past the five reported, so these
    // totals are exact.
    EXPECT_EQ(passedRefused, 0) << "of " << runs << " receipts";
    EXPECT_EQ(refusedTaken, 0) << "of " << runs << " receipts";
    EXPECT_EQ(wrongMessages, 0) << "of " << refusals << " refusals";
    // The receipts reach both sides of the threshold.
    EXPECT_GT(refusals, runs / 10);
    // Keeps the draws honest: fewer than a tenth or more than half refused would leave one side of
    // the threshold barely tried.
    EXPECT_LT(refusals, runs / 2);
    // The counts are printed even on success, to show how many receipts fell on each side.
    std::printf("%d receipts, %d refused by the rule; passed though refused: %d, refused though taken: %d, "
                "messages not as expected: %d\n",
                runs, refusals, passedRefused, refusedTaken, wrongMessages);
}

// Each case gives a call's result, a status word, whether a receipt is expected to be open, and
// the opening words of each cause, in the order FaultCauses lists them. Bit 0x80, named
// receipt_in_progress, is a cause only when no receipt is expected. Bit 0x01000000 is listed by
// TellingBits but gives no cause.
TEST(StatusBits, NameTheCauseOfAFailure) {
    struct Case {
        int result;
        uint32_t word;
        bool receiptExpected;
        std::vector<std::string> starts;  // the causes, by their first words
    };
    // Every word carries the bits AlwaysSetBits reports, so that the cases only differ in the bits
    // under test.
    const uint32_t always = AlwaysSetBits();
    const Case cases[] = {
        {5, always | 0x100, false, {"the printer does not answer: check its power, the cable and the port"}},
        {0, always | 0x800, false, {"paper out"}},
        {0, always | 0x200 | 0x80, false, {"the printer is busy", "the printer still holds a receipt"}},
        {0, always | 0x80, true, {}},  // inside a receipt the printer holds it, as expected
        {0, always | 0x01000000, false, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> causes = FaultCauses(c.result, c.word, c.receiptExpected);
        ASSERT_EQ(causes.size(), c.starts.size()) << c.word;
        // rfind with position 0 matches only at the start, so each cause is checked by its prefix.
        for (size_t i = 0; i < causes.size(); ++i) EXPECT_EQ(causes[i].rfind(c.starts[i], 0), 0u) << causes[i];
    }
    // The four bits the driver always sets say nothing and are not listed.
    EXPECT_TRUE(TellingBits(always).empty());
    // Of the two telling bits, receipt_in_progress comes first.
    ASSERT_EQ(TellingBits(always | 0x01000080).size(), 2u);
    EXPECT_STREQ(TellingBits(always | 0x01000080)[0].name, "receipt_in_progress");
}

TEST(TextEncoding, PrintableEscapesControls) {
    EXPECT_EQ(Printable("Zażółć \x1b]0;x\x07\r\n0 ok\x7f"), "Zażółć \\x1B]0;x\\x07\\x0D\\x0A0 ok\\x7F");
    EXPECT_EQ(Printable("\xC2\x9B" "2J"), "\\u009B2J");  // C1 CSI as UTF-8
    EXPECT_EQ(Printable("a\xFF" "b"), "a\\xFFb");         // not UTF-8
}

}  // namespace
}  // namespace tarvik::plan
