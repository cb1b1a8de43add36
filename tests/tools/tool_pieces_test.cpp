// The tool's own rules, without a printer: text conversion, the worked-out sale value, and how a
// receipt document becomes calls.
#include <gtest/gtest.h>

#include "receipt_document.h"
#include "sale_value.h"
#include "text_encoding.h"

namespace tarvik::cli {
namespace {

// The expected bytes are written out in full, so a wrong mapping fails here even if the reverse
// conversion repeats the same mistake and the round trip still matches.
TEST(TextEncoding, PolishLettersBothWays) {
    const std::string utf8 = "Zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ €";
    std::string cp1250, error;
    ASSERT_TRUE(Utf8ToWindows1250(utf8, &cp1250, &error)) << error;
    EXPECT_EQ(cp1250, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \xA5\xCA\xA3\xD1\xD3\x8C\x8F\xAF \x80");
    EXPECT_EQ(Windows1250ToUtf8(cp1250), utf8);
}

// The fragments show two ways of counting positions, both from 1: a character that cannot be
// encoded is placed by code point ("Kawa ☕" puts the cup at character 6), while broken UTF-8 is
// placed by byte ("ab\xC5" fails at byte 3).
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
        EXPECT_FALSE(Utf8ToWindows1250(c.text, &out, &error)) << c.text;
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
    }
}

// Quantity and price may use a dot or a comma ("1,25" x "6,80" = 8.50), and the value is rounded
// half up to two places, so 0.333 x 3 = 0.999 gives 1.00.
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
    for (const Case& c : cases) {
        std::string value, error;
        ASSERT_TRUE(WorkOutValue(c.quantity, c.price, &value, &error)) << c.quantity << " x " << c.price << ": " << error;
        EXPECT_EQ(value, c.value) << c.quantity << " x " << c.price;
    }
    // Each pair must be refused: zero quantity, negative price, text, nan and an empty quantity.
    for (const auto& [quantity, price] : {std::pair{"0", "1"}, {"1", "-2"}, {"abc", "1"}, {"1", "nan"}, {"", "1"}}) {
        std::string value, error;
        EXPECT_FALSE(WorkOutValue(quantity, price, &value, &error)) << quantity << " x " << price;
    }
}

// Joins each step as its action name followed by every shown word after a '|', so an empty word
// appears as "||", as the missing unit does in "line|Kawa|1||19.99".
std::string Calls(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) {
        out += step.action->name;
        for (const std::string& word : step.shown) out += "|" + word;
        out += "\n";
    }
    return out;
}

// The keys are given in shuffled order, yet the plan always runs open, items, packs, returned
// packs, payments, close. A missing quantity becomes 1 and a missing unit empty. Numbers keep
// their written form (0.5, 30). Because there are payments, the close is close-ex with the summed
// total 9.00 + 8.50 + 19.99 = 37.49.
TEST(ReceiptDocument, BecomesTheCallsInOrder) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(PlanReceiptText(R"({
        "payments": [{"form": 2, "amount": "20.00", "name": "Karta"}, {"form": 0, "amount": 30}],
        "returned_packs": [{"code": 1, "quantity": 2, "price": "0.50"}],
        "packs": [{"code": 1, "quantity": 6, "price": 0.5}],
        "items": [{"name": "Chleb żytni", "quantity": 2, "unit": "szt", "price": "4.50", "rate": "A"},
                  {"name": "Gruszki", "quantity": "1,25", "unit": "kg", "price": "6.80", "rate": "B"},
                  {"name": "Kawa", "price": 19.99, "rate": "B", "value": "19.99"}],
        "header": ["Sklep Pod Lipą"]})",
                                "test", &steps, &error))
        << error;
    EXPECT_EQ(Calls(steps),
              "open|Sklep Pod Lipą\n"
              "line|Chleb żytni|2|szt|4.50|A|9.00\n"
              "line|Gruszki|1,25|kg|6.80|B|8.50\n"
              "line|Kawa|1||19.99|B|19.99\n"
              "pack|1|6|0.5\n"
              "return-pack|1|2|0.50\n"
              "pay|2|20.00|Karta\n"
              "pay|0|30\n"
              "close-ex|37.49\n");
    // The shown words stay in UTF-8 for display, while texts holds the Windows-1250 form sent to
    // the printer; steps[1] is the first item line.
    EXPECT_EQ(steps[1].texts[0], "Chleb \xBFytni");
}

// A "number" turns the opening into open-num. With no payments, the plain close carries the given
// total and the footer lines.
TEST(ReceiptDocument, PlainCloseWithFooterAndNumber) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(PlanReceiptText(R"({"number": "A/17", "items": [{"name": "Mleko", "price": "3.19", "rate": "A"}],
                                    "footer": ["Dziękujemy"], "total": "3.19"})",
                                "test", &steps, &error))
        << error;
    EXPECT_EQ(Calls(steps), "open-num|A/17\nline|Mleko|1||3.19|A|3.19\nclose|3.19|Dziękujemy\n");
}

// Each document must fail with its fragment in the error and leave steps empty, so nothing is
// sent. The cases cover the shape of the document, unknown or missing keys, text that cannot be
// encoded, a close type that conflicts with footers or payments, too many header lines, a form
// that is not a number, and cut-off JSON.
TEST(ReceiptDocument, RefusedBeforeAnythingIsSent) {
    const std::pair<const char*, const char*> cases[] = {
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
    };
    for (const auto& [text, inMessage] : cases) {
        std::vector<Step> steps;
        std::string error;
        EXPECT_FALSE(PlanReceiptText(text, "test", &steps, &error)) << text;
        EXPECT_NE(error.find(inMessage), std::string::npos) << text << " -> " << error;
        EXPECT_TRUE(steps.empty()) << text;
    }
}

}  // namespace
}  // namespace tarvik::cli
