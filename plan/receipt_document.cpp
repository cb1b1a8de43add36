/*
 * Turns a JSON receipt document into a checked Plan in two steps. ReadDocument parses the text
 * with a SAX reader that builds the tree itself. The reader refuses duplicate keys, zero
 * characters, numbers too large for a double and deep nesting, and under NoControlCharacters any
 * control character. PlanDocument then walks the tree with Read. It turns the opening, items,
 * packs, payments and close into calls through MakeCall, each fault thrown as a DocumentError with
 * its message and place, and then runs CheckPlan over the whole. Calls are added to the caller's
 * plan only when every step succeeds.
 */
#include "plan/receipt_document.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "plan/amounts.h"
#include "plan/arguments.h"
#include "plan/plan_checks.h"
#include "plan/sale_value.h"
#include "plan/text_encoding.h"

namespace tarvik::plan {
namespace {

using nlohmann::json;

// Up to 16 containers may be open at once; Open refuses the 17th.
constexpr size_t kMostDepth = 16;

// Thrown inside this file only, with the message for the user and the place it names.
struct DocumentError {
    std::string message;
    std::string place;
};

// Being [[noreturn]] lets the helpers below end on Fail without a return value. The place is kept
// apart from the message so callers can point at the field.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw DocumentError{where + ": " + what, where};
}

// Builds the document while it is read, so that what a plain parse would let pass is refused: a key
// given twice in one object (the last would win), a zero character in a text (any control character
// where the reader is told to refuse them), a number too large for a double, nesting past any receipt's.
class DocumentReader : public nlohmann::json_sax<json> {
public:
    explicit DocumentReader(TextRule rule) : rule_(rule) {}
    json root;
    std::string error;
    std::string errorPlace;  // empty for a fault of the text as a whole

    // Each value handler places its value and returns true to keep parsing. A false from any
    // handler stops sax_parse.
    bool null() override { return Add(json(nullptr)); }
    bool boolean(bool value) override { return Add(json(value)); }
    bool number_integer(number_integer_t value) override { return Add(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Add(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return Add(json(value)); }
    bool string(string_t& value) override {
        // A zero character is refused under every rule; other control characters are refused only
        // under NoControlCharacters.
        if (value.find('\0') != std::string::npos) return Refuse(ChildPath(), "a text holds a zero character (\\u0000)");
        // A CR ends the printer's fields in a header, a footer, a unit or a form's name, and the
        // printer then refuses the command halfway through the receipt: a caller that asks for it has
        // every control character refused here, before the receipt is opened.
        for (const char c : rule_ == TextRule::NoControlCharacters ? value : std::string()) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(byte));
                return Refuse(ChildPath(), std::string("a text holds the control character \\u") + code +
                              ", which the printer does not take");
            }
        }
        return Add(json(value));
    }
    // Binary values come only from binary formats, never from JSON text.
    bool binary(binary_t&) override { return Refuse("", "binary values are not JSON text"); }
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override {
        // Keys are tracked per open object in its Frame. The same key in two sibling objects
        // passes, while {"a":1,"a":2} is refused. The accepted key is kept for Place.
        Frame& frame = stack_.back();
        if (name.find('\0') != std::string::npos) return Refuse(Here(), "a key holds a zero character (\\u0000)");
        if (!frame.keys.insert(name).second) {
            return Refuse(Here(), "the key \"" + Printable(name) + "\" is given twice");
        }
        key_ = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
        // The token is cut to 24 bytes plus "..." for the message. Error 406 is the library's
        // number overflow, as for 1e999.
        std::string shown = token.size() > 24 ? token.substr(0, 24) + "..." : token;
        if (e.id == 406) {
            return Refuse("", "the number " + Printable(shown) + " is too large (at byte " + std::to_string(position) + ")");
        }
        return Refuse("", std::string("not JSON: ") + e.what());
    }

private:
    TextRule rule_;
    struct Frame {
        // Points into root and stays valid while its frame is open, because values are only ever
        // added to the innermost container.
        json* value;
        std::string path;
        std::set<std::string> keys;
    };

    // The path of the value about to be placed.
    std::string ChildPath() const {
        // In an array, the index is the current size, which is the slot the next value takes: the
        // third item is items[2]. At the top a key stands alone, such as "total"; deeper it
        // follows its path, as in "payments[0].amount".
        if (stack_.empty()) return "the receipt";
        const Frame& frame = stack_.back();
        if (frame.value->is_array()) return frame.path + "[" + std::to_string(frame.value->size()) + "]";
        return frame.path.empty() ? key_ : frame.path + "." + key_;
    }
    // Names the innermost open container, or "the receipt" at the top.
    std::string Here() const { return stack_.empty() || stack_.back().path.empty() ? "the receipt" : stack_.back().path; }

    // Places a value in the open container; the value's own path for containers.
    json* Place(json value, std::string* path) {
        // The first value becomes the root. A document that is a bare scalar is kept here, and
        // Read refuses it as not an object.
        if (stack_.empty()) {
            root = std::move(value);
            *path = "";
            return &root;
        }
        Frame& frame = stack_.back();
        if (frame.value->is_array()) {
            *path = frame.path + "[" + std::to_string(frame.value->size()) + "]";
            frame.value->push_back(std::move(value));
            return &frame.value->back();
        }
        *path = frame.path.empty() ? key_ : frame.path + "." + key_;
        // operator[] creates the key's slot. A repeated key never gets here, because key() has
        // already refused it.
        json& slot = (*frame.value)[key_];
        slot = std::move(value);
        return &slot;
    }
    bool Add(json value) {
        std::string path;
        Place(std::move(value), &path);
        return true;
    }
    bool Open(json container) {
        // The depth is checked before the container is placed, so a refused container leaves the
        // tree as it was.
        if (stack_.size() >= kMostDepth) return Refuse(Here(), "nested deeper than a receipt ever is");
        std::string path;
        json* placed = Place(std::move(container), &path);
        stack_.push_back({placed, path, {}});
        return true;
    }
    bool Close() {
        // Pops without checking, because the parser calls end_object and end_array only to match
        // an open container.
        stack_.pop_back();
        return true;
    }
    // The first fault only; its message starts with its place, where it has one.
    bool Refuse(const std::string& place, const std::string& what) {
        // Keeps the first fault; later refusals do not overwrite it.
        if (error.empty()) {
            error = place.empty() ? what : place + ": " + what;
            errorPlace = place;
        }
        return false;
    }

    std::vector<Frame> stack_;
    std::string key_;
};

// The place of an unknown key is the key's own path. For example, "colour" in items[1] gives the
// place items[1].colour and the message items[1]: unknown key "colour".
void OnlyKeys(const json& object, const std::string& where, const std::set<std::string>& allowed) {
    if (!object.is_object()) Fail(where, "must be an object");
    for (const auto& item : object.items()) {
        if (!allowed.count(item.key())) {
            // The key is the place: at the top it stands alone, inside an object after its path.
            const std::string key = Printable(item.key());
            throw DocumentError{where + ": unknown key \"" + key + "\"", where == "the receipt" ? key : where + "." + key};
        }
    }
}

// Amounts and quantities may be JSON numbers or texts ("4,50" too); texts go to the driver as written.
std::string Number(const json& value, const std::string& where) {
    // A text goes through as written, such as "4,50". A JSON number is written back by dump, so
    // 4.5 becomes "4.5" and 3 becomes "3".
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    Fail(where, "must be a number or a text");
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a text");
    return value.get<std::string>();
}

std::string Whole(const json& value, const std::string& where) {
    // Takes signed or unsigned integers only: 2.0 is a float and is refused. dump gives the
    // decimal text that MakeCall reads.
    if (!value.is_number_integer() && !value.is_number_unsigned()) Fail(where, "must be a whole number");
    return value.dump();
}

using Given = std::vector<std::optional<std::string>>;

// Builds names such as items[0].price, in the same order as the arguments, so MakeCall can name
// the argument at fault.
std::vector<std::string> Places(const std::string& where, std::initializer_list<const char*> keys) {
    std::vector<std::string> out;
    for (const char* key : keys) out.push_back(where + "." + key);
    return out;
}

// An absent key gives an empty list, and then the function's line texts go as null. A value that
// is not a list, or a list longer than most, fails with the key as its place.
Given Lines(const json& document, const char* key, size_t most) {
    Given lines;
    if (!document.contains(key)) return lines;
    const json& list = document.at(key);
    if (!list.is_array() || list.size() > most) Fail(key, "must be a list of at most " + std::to_string(most) + " texts");
    for (size_t i = 0; i < list.size(); ++i) lines.push_back(Text(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return lines;
}

// Names every possible line, header[0] to header[2], even when fewer were given.
std::vector<std::string> Indexed(const std::string& key, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(key + "[" + std::to_string(i) + "]");
    return out;
}

void Add(Plan* plan, Function function, const Given& given, const std::vector<std::string>& places,
         const std::string& where) {
    Call call;
    std::string error, place;
    // MakeCall's error already starts with its place, so it is thrown unchanged.
    if (!MakeCall(function, given, places, &call, &error, &place)) throw DocumentError{error, place};
    call.where = where;
    plan->push_back(std::move(call));
}

void Packs(const json& document, const char* key, Function function, Plan* plan) {
    if (!document.contains(key)) return;
    const json& list = document.at(key);
    if (!list.is_array()) Fail(key, "must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        OnlyKeys(list[i], where, {"code", "quantity", "price"});
        if (!list[i].contains("code") || !list[i].contains("price")) Fail(where, "needs code and price");
        // A pack without a quantity counts as one.
        const std::string quantity = list[i].contains("quantity") ? Whole(list[i]["quantity"], where + ".quantity") : "1";
        // The order code, quantity, price matches the layout in call.h: two numbers, then the
        // price as a text.
        Add(plan, function, {Whole(list[i]["code"], where + ".code"), quantity, Number(list[i]["price"], where + ".price")},
            Places(where, {"code", "quantity", "price"}), where);
    }
}

void Read(const json& document, Plan* plan) {
    OnlyKeys(document, "the receipt",
             {"header", "number", "items", "packs", "returned_packs", "payments", "footer", "total", "close"});
    // Only one opening per receipt: FP_OPENRECEIPTNUM or FP_OPENRECEIPT.
    if (document.contains("number") && document.contains("header")) Fail("the receipt", "give header or number, not both");
    if (document.contains("number")) {
        // The number is taken as a text, so a JSON number here is refused by Text.
        Add(plan, Function::OpenReceiptNum, {Text(document["number"], "number")}, {"number"}, "number");
    } else {
        // Without a header key, the receipt opens with all three lines absent.
        const Given header = Lines(document, "header", 3);
        Add(plan, Function::OpenReceipt, header, Indexed("header", 3), "header");
    }

    if (!document.contains("items") || !document["items"].is_array() || document["items"].empty()) {
        Fail("items", "the receipt needs a list of at least one item");
    }
    // The running total of the item values, in thousandths. For example, values 4.50 and 2.25 add
    // up to 6750.
    int64_t total = 0;
    const json& items = document["items"];
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string where = "items[" + std::to_string(i) + "]";
        const json& item = items[i];
        OnlyKeys(item, where, {"name", "quantity", "unit", "price", "rate", "value"});
        for (const char* key : {"name", "price", "rate"}) {
            if (!item.contains(key)) Fail(where, std::string("needs ") + key);
        }
        // Quantity defaults to "1", and unit stays absent rather than empty. When value is left
        // out, the entry given here is replaced below by the value worked out from quantity and
        // price.
        Given given = {Text(item["name"], where + ".name"),
                       item.contains("quantity") ? Number(item["quantity"], where + ".quantity") : "1",
                       item.contains("unit") ? std::optional<std::string>(Text(item["unit"], where + ".unit")) : std::nullopt,
                       Number(item["price"], where + ".price"), Text(item["rate"], where + ".rate"),
                       item.contains("value") ? Number(item["value"], where + ".value") : "1"};
        const std::vector<std::string> places = Places(where, {"name", "quantity", "unit", "price", "rate", "value"});
        if (!item.contains("value")) {
            // The arguments checked first, so that a wrong quantity or price is named as such.
            Call checked;
            std::string error, value, place;
            if (!MakeCall(Function::AddToReceipt, given, places, &checked, &error, &place)) {
                throw DocumentError{error, place};
            }
            // Both texts are always set above, so the dereferences hold.
            if (!WorkOutValue(*given[1], *given[3], &value, &error)) Fail(where, error);
            given[5] = value;
        }
        // Checks the item again, now with the worked-out value in place.
        Add(plan, Function::AddToReceipt, given, places, where);
        // The total is the sum of the values as the driver writes them, with two decimals.
        Amount read, written;
        // The results of ReadAmount are not tested here, because Add has just accepted this value
        // through MakeCall.
        ReadAmount(*given[5], &read);
        ReadAmount(WrittenWithTwoDecimals(read.value), &written);
        total += written.thousandths;
    }
    // A total given in the document goes through as written. Otherwise the summed thousandths,
    // such as 6750, become the close's total text.
    const std::string totalText = document.contains("total") ? Number(document["total"], "total") : FromThousandths(total);

    // Calls follow the document's order: opening, sale lines, packs sold, packs returned,
    // payments, close.
    Packs(document, "packs", Function::AddPack, plan);
    Packs(document, "returned_packs", Function::ReturnPack, plan);
    bool payments = false;
    if (document.contains("payments")) {
        const json& list = document["payments"];
        if (!list.is_array()) Fail("payments", "must be a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string where = "payments[" + std::to_string(i) + "]";
            OnlyKeys(list[i], where, {"form", "amount", "name"});
            if (!list[i].contains("form") || !list[i].contains("amount")) Fail(where, "needs form and amount");
            Given given = {Whole(list[i]["form"], where + ".form"), Number(list[i]["amount"], where + ".amount")};
            if (list[i].contains("name")) given.push_back(Text(list[i]["name"], where + ".name"));
            Add(plan, Function::AddPayment, given, Places(where, {"form", "amount", "name"}), where);
            payments = true;
        }
    }

    // A packs key counts even with an empty list, so "packs": [] still makes the close extended by
    // default.
    const bool recorded = payments || document.contains("packs") || document.contains("returned_packs");
    std::string close = recorded ? "extended" : "plain";
    // An explicit close overrides the default picked above.
    if (document.contains("close")) close = Text(document["close"], "close");
    const Given footer = Lines(document, "footer", 3);
    if (close == "plain") {
        // Refused here with a document message, before CheckPlan would refuse the same plan.
        if (recorded) Fail("close", "a plain close ignores payments and packs; use \"extended\"");
        // The total comes first, then up to three footer lines. Their places line up: total,
        // footer[0] to footer[2].
        Given given = {totalText};
        given.insert(given.end(), footer.begin(), footer.end());
        std::vector<std::string> places = {"total"};
        for (const std::string& place : Indexed("footer", 3)) places.push_back(place);
        Add(plan, Function::CloseReceipt, given, places, "close");
    } else if (close == "extended") {
        // FP_CLOSERECEIPTEX takes the total alone, so footer lines are refused rather than
        // dropped.
        if (!footer.empty()) Fail("footer", "the extended close prints no footer lines");
        Add(plan, Function::CloseReceiptEx, {totalText}, {"total"}, "close");
    } else {
        Fail("close", "must be \"plain\" or \"extended\"");
    }
}

}  // namespace

bool ReadDocument(const std::string& text, json* root, DocumentProblem* problem, TextRule rule) {
    *problem = DocumentProblem{};
    // The size is checked before any parsing. The limit is shown in KiB, rounded down.
    if (text.size() > kMostDocumentBytes) {
        problem->message = "the document is larger than " + std::to_string(kMostDocumentBytes / 1024) +
                 " KiB; a receipt is far smaller";
        return false;
    }
    DocumentReader reader(rule);
    bool parsed = false;
    try {
        // sax_parse returns false when a handler refuses, and the reader's error then says why.
        // Exceptions the library throws are caught as well.
        parsed = json::sax_parse(text, &reader);
    } catch (const json::exception& e) {
        reader.error = std::string("not JSON: ") + e.what();
    }
    if (!parsed) {
        // A failed parse that left no error falls back to a bare "not JSON".
        problem->message = reader.error.empty() ? "not JSON" : reader.error;
        problem->place = reader.errorPlace;
        return false;
    }
    *root = std::move(reader.root);
    return true;
}

bool PlanDocument(const json& root, Plan* plan, DocumentProblem* problem) {
    *problem = DocumentProblem{};
    // Calls are built into a local plan, so a refused document leaves *plan unchanged.
    Plan planned;
    try {
        Read(root, &planned);
    } catch (const DocumentError& e) {
        *problem = {e.place, e.message};
        return false;
    } catch (const json::exception& e) {
        // An accessor's exception during Read carries no place, so problem->place stays empty.
        problem->message = std::string("the receipt does not fit: ") + e.what();
        return false;
    }
    // Checks the document's own calls only, not what *plan held before.
    const PlanCheck check = CheckPlan(planned);
    if (!check.ok) {
        *problem = {check.where, check.error};
        return false;
    }
    plan->insert(plan->end(), planned.begin(), planned.end());
    return true;
}

bool ReadReceiptDocument(const std::string& text, Plan* plan, std::string* error, TextRule rule) {
    json root;
    DocumentProblem problem;
    // PlanDocument runs only on a parsed root. Both steps write into the same problem, so its
    // message is the first fault found.
    if (ReadDocument(text, &root, &problem, rule) && PlanDocument(root, plan, &problem)) return true;
    *error = problem.message;
    return false;
}

}  // namespace tarvik::plan
