/*
 * Turns a JSON receipt document into the same steps the command-line actions would prepare. Plan
 * walks the document in a fixed order (opening, items, packs sold, packs returned, payments,
 * close) and passes each part's words to PrepareStep through Add. Every problem is thrown as a
 * DocumentError that already names its place in the document, such as items[1].price.
 * PlanReceiptText catches it and appends to the caller's steps only when the whole document was
 * planned. PlanReceipt first reads the text from a file or from standard input.
 */
#include "receipt_document.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "sale_value.h"

namespace tarvik::cli {
namespace {

using nlohmann::json;

// Thrown inside this file only, with the message for the user.
struct DocumentError {
    // Already prefixed with the place by Fail, so the catch in PlanReceiptText only adds the
    // source's name.
    std::string message;
};

// Being noreturn lets helpers such as Number end on a Fail with no return statement after it.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw DocumentError{where + ": " + what}; }

// Refuses anything that is not an object, and any key outside the allowed set, so a misspelt key
// such as "prise" is an error rather than silently ignored.
void OnlyKeys(const json& object, const std::string& where, const std::set<std::string>& allowed) {
    if (!object.is_object()) Fail(where, "must be an object");
    for (const auto& item : object.items()) {
        if (!allowed.count(item.key())) Fail(where, "unknown key \"" + item.key() + "\"");
    }
}

// Amounts and quantities may be JSON numbers or texts ("4,50" too); texts go to the driver as written.
std::string Number(const json& value, const std::string& where) {
    // A text is kept exactly, comma included: "4,50" reaches the driver as "4,50", and only the
    // value arithmetic reads the comma as a point.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) return value.dump();
    Fail(where, "must be a number or a text");
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a text");
    return value.get<std::string>();
}

// Only JSON integers pass, so 1.0 or "1" is refused for codes, quantities of packs and payment
// forms.
std::string Whole(const json& value, const std::string& where) {
    if (!value.is_number_integer() && !value.is_number_unsigned()) Fail(where, "must be a whole number");
    return value.dump();
}

// An absent key gives no lines. A key that is not an array, or holds more than `most` entries,
// fails, and each entry must be a text named like header[2].
std::vector<std::string> Lines(const json& document, const char* key, size_t most) {
    std::vector<std::string> lines;
    if (!document.contains(key)) return lines;
    const json& list = document.at(key);
    if (!list.is_array() || list.size() > most) Fail(key, "must be a list of at most " + std::to_string(most) + " texts");
    for (size_t i = 0; i < list.size(); ++i) lines.push_back(Text(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return lines;
}

// Looks up the action by its fixed name and dereferences the result directly; the names passed
// here are registered actions. The action's own checks run through PrepareStep, and their error is
// prefixed with the place.
void Add(std::vector<Step>* steps, const char* action, const std::vector<std::string>& words, const std::string& where) {
    Step step;
    std::string error;
    if (!PrepareStep(*FindAction(action), words, &step, &error)) Fail(where, error);
    steps->push_back(step);
}

// Packs default to a quantity of 1; code and quantity must be whole numbers, while price may be a
// number or a text.
void PackSteps(const json& document, const char* key, const char* action, std::vector<Step>* steps) {
    if (!document.contains(key)) return;
    const json& list = document.at(key);
    if (!list.is_array()) Fail(key, "must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        OnlyKeys(list[i], where, {"code", "quantity", "price"});
        if (!list[i].contains("code") || !list[i].contains("price")) Fail(where, "needs code and price");
        const std::string quantity = list[i].contains("quantity") ? Whole(list[i]["quantity"], where + ".quantity") : "1";
        Add(steps, action, {Whole(list[i]["code"], where + ".code"), quantity, Number(list[i]["price"], where + ".price")},
            where);
    }
}

void Plan(const json& document, std::vector<Step>* steps) {
    OnlyKeys(document, "the receipt",
             {"header", "number", "items", "packs", "returned_packs", "payments", "footer", "total", "close"});
    // The two opening actions exclude each other, so a document naming both is refused rather than
    // one being picked.
    if (document.contains("number") && document.contains("header")) Fail("the receipt", "give header or number, not both");
    if (document.contains("number")) {
        Add(steps, "open-num", {Text(document["number"], "number")}, "number");
    } else {
        // With no header key, Lines returns nothing and the receipt opens with no header lines.
        Add(steps, "open", Lines(document, "header", 3), "header");
    }

    // Items are required and may not be empty; each missing or wrong shape gives the same message.
    if (!document.contains("items") || !document["items"].is_array() || document["items"].empty()) {
        Fail("items", "the receipt needs a list of at least one item");
    }
    // A running sum of the values, kept as text and added exactly by AddAmounts. Example: values
    // "9.00" and "19.99" give "28.99".
    std::string total = "0.00";
    const json& items = document["items"];
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string where = "items[" + std::to_string(i) + "]";
        const json& item = items[i];
        OnlyKeys(item, where, {"name", "quantity", "unit", "price", "rate", "value"});
        for (const char* key : {"name", "price", "rate"}) {
            if (!item.contains(key)) Fail(where, std::string("needs ") + key);
        }
        const std::string quantity = item.contains("quantity") ? Number(item["quantity"], where + ".quantity") : "1";
        const std::string price = Number(item["price"], where + ".price");
        std::string value, error;
        // A value the document gives is used as it stands; it is not compared with quantity times
        // price here.
        if (item.contains("value")) {
            value = Number(item["value"], where + ".value");
        } else if (!WorkOutValue(quantity, price, &value, &error)) {
            Fail(where, error);
        }
        // Also the only numeric check on a given value, since Number accepts any text.
        if (!AddAmounts(total, value, &total)) Fail(where + ".value", "'" + value + "' is not an amount");
        // A missing unit becomes "", which PrepareLine turns into no unit.
        const std::string unit = item.contains("unit") ? Text(item["unit"], where + ".unit") : "";
        // Always six words, so PrepareLine never works the value out a second time and the summed
        // value is the one sent.
        Add(steps, "line", {Text(item["name"], where + ".name"), quantity, unit, price, Text(item["rate"], where + ".rate"), value},
            where);
    }
    // A given total replaces the sum outright and is not compared with it.
    if (document.contains("total")) total = Number(document["total"], "total");

    PackSteps(document, "packs", "pack", steps);
    PackSteps(document, "returned_packs", "return-pack", steps);
    bool payments = false;
    if (document.contains("payments")) {
        const json& list = document["payments"];
        if (!list.is_array()) Fail("payments", "must be a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string where = "payments[" + std::to_string(i) + "]";
            OnlyKeys(list[i], where, {"form", "amount", "name"});
            if (!list[i].contains("form") || !list[i].contains("amount")) Fail(where, "needs form and amount");
            std::vector<std::string> words = {Whole(list[i]["form"], where + ".form"),
                                              Number(list[i]["amount"], where + ".amount")};
            if (list[i].contains("name")) words.push_back(Text(list[i]["name"], where + ".name"));
            Add(steps, "pay", words, where);
            payments = true;
        }
    }

    // The mere presence of a packs or returned_packs key counts as recorded, even when its list is
    // empty; so does any payment. The close then defaults to extended.
    const bool recorded = payments || document.contains("packs") || document.contains("returned_packs");
    std::string close = recorded ? "extended" : "plain";
    if (document.contains("close")) close = Text(document["close"], "close");
    const std::vector<std::string> footer = Lines(document, "footer", 3);
    if (close == "plain") {
        // An explicit plain close with anything recorded is refused, because the plain close would
        // drop those steps' effect.
        if (recorded) Fail("close", "a plain close ignores payments and packs; use \"extended\"");
        std::vector<std::string> words = {total};
        words.insert(words.end(), footer.begin(), footer.end());
        Add(steps, "close", words, "close");
    } else if (close == "extended") {
        // The extended close takes only TOTAL, so footer lines have nowhere to go.
        if (!footer.empty()) Fail("footer", "the extended close prints no footer lines");
        Add(steps, "close-ex", {total}, "close");
    } else {
        Fail("close", "must be \"plain\" or \"extended\"");
    }
}

}  // namespace

// Two phases with separate messages: a JSON syntax error, then a document that does not fit. Steps
// go into a local list first, so on any failure the caller's steps are left as they were.
bool PlanReceiptText(const std::string& text, const std::string& where, std::vector<Step>* steps, std::string* error) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        *error = where + ": not JSON: " + e.what();
        return false;
    }
    std::vector<Step> planned;
    try {
        Plan(document, &planned);
    } catch (const DocumentError& e) {
        *error = where + ": " + e.message;
        return false;
    }
    steps->insert(steps->end(), planned.begin(), planned.end());
    return true;
}

// For "-", standard input is read to its end, and messages name it "standard input" instead of
// "-".
bool PlanReceipt(const std::string& source, std::vector<Step>* steps, std::string* error) {
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // Binary mode reads the bytes unchanged, so UTF-8 text is handed to the parser as it is in
        // the file.
        std::ifstream file(source, std::ios::binary);
        if (!file) {
            *error = "cannot read " + source;
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return PlanReceiptText(text, source == "-" ? "standard input" : source, steps, error);
}

}  // namespace tarvik::cli
