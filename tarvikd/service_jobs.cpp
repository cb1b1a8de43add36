// Checks and driver calls of the jobs besides receipts.
#include "service_jobs.h"

#include "services/cashier_login.h"
#include "services/display_clock_drawer.h"
#include "services/reports.h"
#include "text_encoding.h"

namespace tarvik::service {
namespace {

using nlohmann::json;

bool Fail(const std::string& where, const std::string& what, std::string* field, std::string* error) {
    *field = where;
    *error = where + ": " + what;
    return false;
}

bool OnlyKeys(const json& document, std::initializer_list<const char*> allowed, std::string* field,
              std::string* error) {
    for (const auto& item : document.items()) {
        bool known = false;
        for (const char* key : allowed) known = known || item.key() == key;
        if (!known) return Fail(item.key(), "unknown key", field, error);
    }
    return true;
}

// A text that Windows-1250 can write, at most `most` bytes of it.
bool PrinterText(const json& document, const char* key, std::size_t most, bool required, std::string* field,
                 std::string* error) {
    if (!document.contains(key)) return required ? Fail(key, "is required", field, error) : true;
    const json& value = document.at(key);
    if (!value.is_string()) return Fail(key, "must be a text", field, error);
    std::string converted, why;
    if (!cli::Utf8ToWindows1250(value.get<std::string>(), &converted, &why)) return Fail(key, why, field, error);
    if (converted.size() > most) return Fail(key, "at most " + std::to_string(most) + " characters", field, error);
    return true;
}

std::string Printer(const json& document, const char* key) {
    std::string converted, why;
    if (document.contains(key)) cli::Utf8ToWindows1250(document.at(key).get<std::string>(), &converted, &why);
    return converted;
}

int Length(const std::string& text) { return static_cast<int>(text.size()); }

}  // namespace

bool CheckServiceDocument(JobKind kind, const json& document, std::string* field, std::string* error) {
    if (!document.is_object()) return Fail("document", "must be a JSON object", field, error);
    switch (kind) {
        case JobKind::Report: {
            if (!OnlyKeys(document, {"type", "from", "to"}, field, error)) return false;
            const json type = document.value("type", json());
            if (type == "daily") {
                if (document.contains("from") || document.contains("to"))
                    return Fail("from", "the daily report takes no dates", field, error);
                return true;
            }
            if (type != "period") return Fail("type", "must be \"daily\" or \"period\"", field, error);
            return PrinterText(document, "from", 10, true, field, error) &&
                   PrinterText(document, "to", 10, true, field, error);
        }
        case JobKind::Display: {
            if (!OnlyKeys(document, {"action", "lines"}, field, error)) return false;
            const json action = document.value("action", json());
            if (action == "clear" || action == "clock") {
                if (document.contains("lines")) return Fail("lines", "only \"show\" takes lines", field, error);
                return true;
            }
            if (action != "show") return Fail("action", "must be \"show\", \"clear\" or \"clock\"", field, error);
            const json lines = document.value("lines", json());
            if (!lines.is_array() || lines.empty() || lines.size() > 2)
                return Fail("lines", "must be a list of one or two texts", field, error);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const json line = {{"lines[" + std::to_string(i) + "]", lines[i]}};
                if (!PrinterText(line, ("lines[" + std::to_string(i) + "]").c_str(), 20, true, field, error)) return false;
            }
            return true;
        }
        case JobKind::Login:
            return OnlyKeys(document, {"number", "name"}, field, error) &&
                   PrinterText(document, "number", 8, true, field, error) &&
                   PrinterText(document, "name", 32, true, field, error);
        case JobKind::Drawer:
        case JobKind::Status:
            return OnlyKeys(document, {}, field, error);
        case JobKind::Receipt: break;
    }
    return Fail("document", "is not a service job", field, error);
}

ServiceCall DescribeServiceCall(JobKind kind, const json& document) {
    switch (kind) {
        case JobKind::Report:
            if (document.value("type", "") == "daily") return {"FP_DOREPORT", json::array({1}), false};
            return {"FP_DOREPORT", json::array({2, document.value("from", ""), document.value("to", "")}), false};
        case JobKind::Display: {
            const std::string action = document.value("action", "");
            if (action == "clear") return {"FP_CLEARDISPLAY", json::array(), true};
            if (action == "clock") return {"FP_SHOWCLOCK", json::array(), true};
            return {"FP_SHOWDISPLAY", document.value("lines", json::array()), true};
        }
        case JobKind::Drawer: return {"FP_OPENDRAWER", json::array(), false};
        case JobKind::Login:
            return {"FP_LOGIN", json::array({document.value("number", ""), document.value("name", "")}), false};
        case JobKind::Status: return {"FP_GETSTATUS", json::array(), true};
        case JobKind::Receipt: break;
    }
    return {};
}

ResultCode RunServiceCall(Driver& driver, JobKind kind, const json& document) {
    switch (kind) {
        case JobKind::Report: {
            if (document.value("type", "") == "daily") return DoReport(driver, 1, 0, nullptr, 0, nullptr);
            const std::string from = Printer(document, "from");
            const std::string to = Printer(document, "to");
            return DoReport(driver, 2, Length(from), from.c_str(), Length(to), to.c_str());
        }
        case JobKind::Display: {
            const std::string action = document.value("action", "");
            if (action == "clear") return ClearDisplay(driver);
            if (action == "clock") return ShowClock(driver);
            const json lines = document.value("lines", json::array());
            const json pair = {{"a", lines.size() > 0 ? lines[0] : json("")}, {"b", lines.size() > 1 ? lines[1] : json("")}};
            const std::string first = Printer(pair, "a");
            const std::string second = Printer(pair, "b");
            return ShowDisplay(driver, Length(first), first.c_str(), Length(second), second.c_str());
        }
        case JobKind::Drawer: return OpenDrawer(driver);
        case JobKind::Login: {
            const std::string number = Printer(document, "number");
            const std::string name = Printer(document, "name");
            return Login(driver, Length(number), number.c_str(), Length(name), name.c_str());
        }
        case JobKind::Status:
        case JobKind::Receipt: break;
    }
    return 9;
}

}  // namespace tarvik::service
