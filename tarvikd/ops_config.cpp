// The shop settings of the configuration file.
#include "ops_config.h"

#include "host.h"

namespace tarvik::service {
namespace {

using nlohmann::json;

// Accepts only non-empty strings; the error names the key it is given, so for paper_rolls it names
// "paper_rolls" rather than the printer id.
bool Text(const json& value, const char* key, std::string* out, std::string* error) {
    if (!value.is_string() || value.get<std::string>().empty()) {
        *error = std::string(key) + ": must be a non-empty text";
        return false;
    }
    *out = value.get<std::string>();
    return true;
}

}  // namespace

bool ValidOrigin(const std::string& origin) {
    const std::size_t scheme = origin.find("://");
    if (scheme == std::string::npos) return false;
    const std::string name = origin.substr(0, scheme);
    if (name != "http" && name != "https") return false;
    const std::string rest = origin.substr(scheme + 3);
    if (rest.empty() || rest.size() > 255) return false;
    for (char c : rest) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                        c == '[' || c == ']';
        if (!ok) return false;  // no path, no upper case: browsers send origins lower-cased
    }
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    // Only the literal name localhost is accepted as a name; anything else must be a loopback
    // address itself.
    if (host == "localhost") return true;
    return service::host::IsLoopbackAddress(host);
}

bool TakeOpsConfig(json& document, OpsConfig* ops, std::string* error) {
    // A document that is not an object is left untouched and reported as true, so that ReadConfig
    // names the problem.
    if (!document.is_object()) return true;  // the main reader says what is wrong with it
    for (const char* key : {"allow_remote", "open_reads"}) {
        if (!document.contains(key)) continue;
        if (!document[key].is_boolean()) {
            *error = std::string(key) + ": must be true or false";
            return false;
        }
        (std::string(key) == "allow_remote" ? ops->allowRemote : ops->openReads) = document[key].get<bool>();
    }
    if (document.contains("allow_origins")) {
        const json& list = document["allow_origins"];
        if (!list.is_array()) {
            *error = "allow_origins: must be a list of origins such as \"https://pos.example.com\"";
            return false;
        }
        for (const json& origin : list) {
            if (!origin.is_string() || !ValidOrigin(origin.get<std::string>())) {
                *error = "allow_origins: " + origin.dump() + " is not an origin (scheme://host[:port], lower case)";
                return false;
            }
            ops->allowOrigins.push_back(origin.get<std::string>());
        }
    }
    if (document.contains("tls_cert") && !Text(document["tls_cert"], "tls_cert", &ops->tlsCert, error)) return false;
    if (document.contains("tls_key") && !Text(document["tls_key"], "tls_key", &ops->tlsKey, error)) return false;
    if (document.contains("token_file") && !Text(document["token_file"], "token_file", &ops->tokenFile, error)) {
        return false;
    }
    if (document.contains("event_clients")) {
        const json& value = document["event_clients"];
        // The range is checked on the long long before get<int> is called, so the value narrowed
        // to int is always between 1 and 256.
        if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 256) {
            *error = "event_clients: must be a whole number from 1 to 256";
            return false;
        }
        ops->eventClients = value.get<int>();
    }
    if (document.contains("paper_rolls")) {
        const json& rolls = document["paper_rolls"];
        if (!rolls.is_object()) {
            *error = "paper_rolls: must map printer ids to virtual printers' journal files";
            return false;
        }
        // Each id maps to its path; a command-line --paper-roll for the same id replaces it later
        // in Prepare.
        for (const auto& item : rolls.items()) {
            std::string path;
            if (!Text(item.value(), "paper_rolls", &path, error)) return false;
            ops->paperRolls[item.key()] = path;
        }
    }
    // Keys are erased only after every check has passed, so on any error the document still holds
    // them; erasing a key that is absent changes nothing.
    for (const char* key : {"allow_remote", "open_reads", "allow_origins", "tls_cert", "tls_key", "token_file",
                            "event_clients", "paper_rolls"}) {
        document.erase(key);
    }
    return true;
}

}  // namespace tarvik::service
