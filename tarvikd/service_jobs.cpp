// The documents of the jobs besides receipts, made into calls by the plan library's checks.
#include "service_jobs.h"

#include "plan/arguments.h"

namespace tarvik::service {
namespace {

using nlohmann::json;
using plan::Function;

// Returns false so a caller can return it directly. For example, Fail("lines", "must be a list of
// one or two texts") sets field to "lines" and error to "lines: must be a list of one or two
// texts".
bool Fail(const std::string& where, const std::string& what, std::string* field, std::string* error) {
    *field = where;
    *error = where + ": " + what;
    return false;
}

// The first document key missing from allowed is reported, in the document's own key order. With
// an empty list, as for drawer and status, any key at all fails, so only {} passes.
bool OnlyKeys(const json& document, std::initializer_list<const char*> allowed, std::string* field,
              std::string* error) {
    for (const auto& item : document.items()) {
        bool known = false;
        for (const char* key : allowed) known = known || item.key() == key;
        if (!known) return Fail(item.key(), "unknown key", field, error);
    }
    return true;
}

// A text the document must hold at `key`.
bool Text(const json& document, const char* key, std::optional<std::string>* out, std::string* field,
          std::string* error) {
    // A missing key and a value that is not a string are separate faults. A null value counts as
    // not a text.
    if (!document.contains(key)) return Fail(key, "is required", field, error);
    if (!document.at(key).is_string()) return Fail(key, "must be a text", field, error);
    *out = document.at(key).get<std::string>();
    return true;
}

// The plan's own checks of every argument, with the place at fault.
bool Make(Function function, const std::vector<std::optional<std::string>>& given,
          const std::vector<std::string>& places, plan::Call* call, std::string* field, std::string* error) {
    // MakeCall takes error before field. places gives each argument the name its fault is reported
    // under.
    return plan::MakeCall(function, given, places, call, error, field);
}

}  // namespace

bool ServiceCallOf(JobKind kind, const json& document, plan::Call* call, std::string* field, std::string* error) {
    // A document that is not an object is refused before its kind is looked at.
    if (!document.is_object()) return Fail("document", "must be a JSON object", field, error);
    switch (kind) {
        case JobKind::Report: {
            if (!OnlyKeys(document, {"type", "from", "to"}, field, error)) return false;
            // A missing type reads as null, which is neither "daily" nor "period", so it is
            // reported as "type: must be \"daily\" or \"period\"".
            const json type = document.value("type", json());
            if (type == "daily") {
                // When both dates are given, "from" is the one reported.
                if (document.contains("from") || document.contains("to"))
                    return Fail(document.contains("from") ? "from" : "to", "the daily report takes no dates", field,
                                error);
                // The daily report is DoReport with the single argument "1". A period report
                // passes "2", then from, then to.
                return Make(Function::DoReport, {"1"}, {"type"}, call, field, error);
            }
            if (type != "period") return Fail("type", "must be \"daily\" or \"period\"", field, error);
            std::optional<std::string> from, to;
            // The checks run left to right and stop at the first fault: from, then to, then the
            // plan's own checks of the values.
            return Text(document, "from", &from, field, error) && Text(document, "to", &to, field, error) &&
                   Make(Function::DoReport, {"2", from, to}, {"type", "from", "to"}, call, field, error);
        }
        case JobKind::Display: {
            if (!OnlyKeys(document, {"action", "lines"}, field, error)) return false;
            const json action = document.value("action", json());
            if (action == "clear" || action == "clock") {
                // Any lines key, even an empty list, is refused for "clear" and "clock".
                if (document.contains("lines")) return Fail("lines", "only \"show\" takes lines", field, error);
                return Make(action == "clear" ? Function::ClearDisplay : Function::ShowClock, {}, {}, call, field,
                            error);
            }
            if (action != "show") return Fail("action", "must be \"show\", \"clear\" or \"clock\"", field, error);
            const json lines = document.value("lines", json());
            // Lines must be an array of one or two entries, each a string. A bad entry is reported
            // by its index, such as "lines[1]". Both places are always named, even when only one
            // line is given.
            if (!lines.is_array() || lines.empty() || lines.size() > 2)
                return Fail("lines", "must be a list of one or two texts", field, error);
            std::vector<std::optional<std::string>> given;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!lines[i].is_string()) return Fail("lines[" + std::to_string(i) + "]", "must be a text", field, error);
                given.push_back(lines[i].get<std::string>());
            }
            return Make(Function::ShowDisplay, given, {"lines[0]", "lines[1]"}, call, field, error);
        }
        case JobKind::Login: {
            std::optional<std::string> number, name;
            return OnlyKeys(document, {"number", "name"}, field, error) &&
                   Text(document, "number", &number, field, error) && Text(document, "name", &name, field, error) &&
                   Make(Function::Login, {number, name}, {"number", "name"}, call, field, error);
        }
        case JobKind::Drawer:
            // The drawer and the status reading take no keys: anything but {} fails in OnlyKeys.
            return OnlyKeys(document, {}, field, error) && Make(Function::OpenDrawer, {}, {}, call, field, error);
        case JobKind::Status:
            return OnlyKeys(document, {}, field, error) && Make(Function::GetStatus, {}, {}, call, field, error);
        // A receipt job breaks out of the switch to the final fault, "document: is not a service
        // job".
        case JobKind::Receipt: break;
    }
    return Fail("document", "is not a service job", field, error);
}

bool Harmless(const plan::Call& call) {
    // Only the status reading and the three display functions count as harmless. The drawer,
    // login, report and every other function return false.
    switch (call.function) {
        case Function::GetStatus:
        case Function::ClearDisplay:
        case Function::ShowDisplay:
        case Function::ShowClock: return true;
        default: return false;
    }
}

}  // namespace tarvik::service
