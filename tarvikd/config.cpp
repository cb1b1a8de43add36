// The configuration file and the command line's printer and listen options.
#include "config.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "host.h"
#include "platform/network_port.h"

namespace tarvik::service {
namespace {

using nlohmann::json;

// Between 1 and 64 ASCII letters, digits, '-' or '_': "till-1" passes, but "till 1", "kassa.2" and
// a 65-character id do not.
bool ValidId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// A whole number within [low, high] at document[key], if it is there.
bool Whole(const json& document, const char* key, long long low, long long high, long long* out,
           std::string* error) {
    // An absent key succeeds and leaves *out alone, which is how keys left out keep their earlier
    // value.
    if (!document.contains(key)) return true;
    const json& value = document.at(key);
    // Only a JSON integer counts, so 3.0 and "3" are refused just as a number outside [low, high]
    // is.
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high) {
        *error = std::string(key) + ": must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    }
    *out = value.get<long long>();
    return true;
}

// Seeds the long long with the field's current value and casts back only after Whole succeeded, so
// a missing or rejected key leaves the field untouched. The bounds each caller gives fit its
// field's type.
template <typename T>
bool WholeInto(const json& document, const char* key, long long low, long long high, T* field, std::string* error) {
    long long value = static_cast<long long>(*field);
    if (!Whole(document, key, low, high, &value, error)) return false;
    *field = static_cast<T>(value);
    return true;
}

// Unknown keys are refused before any value is looked at; then id, port, display_off and model are
// checked in that order, and fields read before a failure stay written in *printer. display_off
// defaults to false, but model has no default: a missing one becomes "" and is refused.
bool ReadPrinter(const json& entry, const std::string& where, PrinterConfig* printer, std::string* error) {
    if (!entry.is_object()) {
        *error = where + ": must be an object";
        return false;
    }
    for (const auto& item : entry.items()) {
        if (item.key() != "id" && item.key() != "model" && item.key() != "port" && item.key() != "display_off") {
            *error = where + ": unknown key \"" + item.key() + "\"";
            return false;
        }
    }
    if (!entry.contains("id") || !entry["id"].is_string() || !ValidId(entry["id"].get<std::string>())) {
        *error = where + ".id: must be a text of letters, digits, '-' and '_'";
        return false;
    }
    printer->id = entry["id"].get<std::string>();
    if (!entry.contains("port") || !entry["port"].is_string() || entry["port"].get<std::string>().empty()) {
        *error = where + ".port: must be the printer's serial device, or \"auto\"";
        return false;
    }
    printer->port = entry["port"].get<std::string>();
    const json displayOff = entry.value("display_off", json(false));
    if (!displayOff.is_boolean()) {
        *error = where + ".display_off: must be true or false";
        return false;
    }
    printer->displayOff = displayOff.get<bool>();
    const json model = entry.value("model", json());
    // An integer model goes through its JSON text, so 5 becomes "5" and is taken, while 7 or -1
    // become "7" or "-1" and ParseModel refuses them.
    std::string text = model.is_string() ? model.get<std::string>() : model.is_number_integer() ? model.dump() : "";
    if (!ParseModel(text, &printer->model)) {
        *error = where + ".model: must be quenda, marbel, ostryk or a model code from 0 to 5";
        return false;
    }
    return true;
}

// What a port stands for, so that two names of one device compare equal: a device file by its
// device number (a symlink, /dev/serial/by-id/..., another node of the same device), any other
// file by its path with links resolved, a network printer by its host (any case) and port number.
std::string DeviceOf(const std::string& port) {
    TcpEndpoint endpoint;
    if (ParseTcpEndpoint(port, &endpoint)) {
        std::string host = endpoint.host;
        // Lowercased so that two spellings of one host that differ only in case give one key.
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "tcp://[" + host + "]:" + endpoint.port;
    }
    return host::DeviceOfPath(port);
}

}  // namespace

// The names map to codes 0, 5 and 1. Otherwise only a single digit from 0 to 5 is taken, so "05",
// " 1" and "6" are refused and *model is left as it was.
bool ParseModel(const std::string& text, int32_t* model) {
    if (text == "quenda") *model = 0;
    else if (text == "marbel") *model = 5;
    else if (text == "ostryk") *model = 1;
    else if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') *model = text[0] - '0';
    else return false;
    return true;
}

// Splits at the first '=' and the first ':' after it, so the port may itself hold colons:
// "till1=quenda:/dev/ttyUSB0" gives id "till1", model "quenda" and port "/dev/ttyUSB0". The id and
// port are written into *printer before they are checked.
bool ParsePrinterOption(const std::string& text, PrinterConfig* printer, std::string* error) {
    const auto equals = text.find('=');
    // ID=auto: the printer detect finds, driven as quenda (the answers do not tell the models apart).
    if (equals != std::string::npos && text.compare(equals + 1, std::string::npos, "auto") == 0) {
        printer->id = text.substr(0, equals);
        printer->model = 0;
        printer->port = "auto";
        if (ValidId(printer->id)) return true;
        *error = "--printer " + text + ": the id takes letters, digits, '-' and '_'";
        return false;
    }
    // With no '=' the colon is not looked for, so "quenda:/dev/ttyUSB0" alone is refused with the
    // usage text.
    const auto colon = equals == std::string::npos ? std::string::npos : text.find(':', equals);
    if (colon == std::string::npos) {
        *error = "--printer takes ID=MODEL:PORT or ID=auto, e.g. till1=quenda:/dev/ttyUSB0";
        return false;
    }
    printer->id = text.substr(0, equals);
    printer->port = text.substr(colon + 1);
    if (!ValidId(printer->id)) {
        *error = "--printer " + text + ": the id takes letters, digits, '-' and '_'";
        return false;
    }
    if (!ParseModel(text.substr(equals + 1, colon - equals - 1), &printer->model)) {
        *error = "--printer " + text + ": the model is quenda, marbel, ostryk or a model code from 0 to 5";
        return false;
    }
    if (printer->port.empty()) {
        *error = "--printer " + text + ": the port is missing";
        return false;
    }
    return true;
}

bool ParseListen(const std::string& text, std::string* host, int* port, std::string* error) {
    std::string hostPart;
    std::string portPart = text;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            *error = "--listen " + text + ": an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        hostPart = text.substr(1, close - 1);
        portPart = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        hostPart = text.substr(0, colon);
        portPart = text.substr(colon + 1);
    }
    char* end = nullptr;
    const long number = std::strtol(portPart.c_str(), &end, 10);
    // The empty check is needed because strtol reads "" as 0; the *end check catches trailing text
    // such as "80x". Port 0 is accepted.
    if (portPart.empty() || *end != '\0' || number < 0 || number > 65535) {
        *error = "--listen " + text + ": the port is a number from 0 to 65535";
        return false;
    }
    if (!hostPart.empty()) *host = hostPart;
    *port = static_cast<int>(number);
    return true;
}

// Every key is checked as known before any value is read, so an unknown key changes nothing. A
// later failure can leave listen, state_dir and earlier printers already written. Printers from
// the file are appended after any already in config.
bool ReadConfig(const json& document, Config* config, std::string* error) {
    static const std::set<std::string> known = {"listen",          "state_dir",        "printers",
                                                "queue_limit",     "body_limit",       "receipt_attempts",
                                                "max_wait_seconds", "backoff_min_ms",  "backoff_max_ms",
                                                "status_interval_ms", "http_threads", "default_print_within_s"};
    if (!document.is_object()) {
        *error = "the configuration must be a JSON object";
        return false;
    }
    for (const auto& item : document.items()) {
        if (!known.count(item.key())) {
            *error = "unknown key \"" + item.key() + "\"";
            return false;
        }
    }
    if (document.contains("listen")) {
        if (!document["listen"].is_string()) {
            *error = "listen: must be a text such as \"127.0.0.1:8420\"";
            return false;
        }
        if (!ParseListen(document["listen"].get<std::string>(), &config->host, &config->port, error)) return false;
    }
    if (document.contains("state_dir")) {
        if (!document["state_dir"].is_string() || document["state_dir"].get<std::string>().empty()) {
            *error = "state_dir: must be a folder's path";
            return false;
        }
        config->stateDir = document["state_dir"].get<std::string>();
    }
    if (document.contains("printers")) {
        const json& list = document["printers"];
        if (!list.is_array()) {
            *error = "printers: must be a list";
            return false;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            PrinterConfig printer;
            if (!ReadPrinter(list[i], "printers[" + std::to_string(i) + "]", &printer, error)) return false;
            config->printers.push_back(printer);
        }
    }
    // The && chain stops at the first bad key, so the error names that one and the keys after it
    // are not read. body_limit runs from 1024 to 64 << 20 = 67,108,864 bytes, and
    // default_print_within_s runs up to 366 × 86400 = 31,622,400 seconds.
    return WholeInto(document, "queue_limit", 1, 100000, &config->queueLimit, error) &&
           WholeInto(document, "body_limit", 1024, 64 << 20, &config->bodyLimit, error) &&
           WholeInto(document, "receipt_attempts", 1, 100, &config->receiptAttempts, error) &&
           WholeInto(document, "max_wait_seconds", 0, 3600, &config->maxWaitSeconds, error) &&
           WholeInto(document, "backoff_min_ms", 10, 600000, &config->backoffMinMs, error) &&
           WholeInto(document, "backoff_max_ms", 10, 3600000, &config->backoffMaxMs, error) &&
           WholeInto(document, "status_interval_ms", 0, 3600000, &config->statusIntervalMs, error) &&
           WholeInto(document, "http_threads", 2, 1024, &config->httpThreads, error) &&
           WholeInto(document, "default_print_within_s", 1, 366 * 86400, &config->defaultPrintWithinS, error);
}

// The checks run in order: at least one printer, unique ids, distinct devices, then the backoff
// bounds; the first failure is the one reported. Ids compare exactly, so "Till" and "till" are two
// printers.
bool CheckConfig(const Config& config, std::string* error) {
    if (config.printers.empty()) {
        *error = "no printer: give --printer ID=MODEL:PORT or a configuration file with \"printers\"";
        return false;
    }
    std::set<std::string> ids;
    for (const PrinterConfig& printer : config.printers) {
        if (!ids.insert(printer.id).second) {
            *error = "printer id \"" + printer.id + "\" is given twice";
            return false;
        }
    }
    // One device under two ids would have two workers taking turns at one port: the one that
    // cannot open it keeps its receipts waiting for ever.
    std::map<std::string, const PrinterConfig*> devices;
    for (const PrinterConfig& printer : config.printers) {
        // Printers on "auto" each take a printer no other holds.
        if (printer.port == "auto") continue;
        // emplace keeps the first printer under a key and returns an iterator to it, so the
        // message names both the earlier and the later printer. "/dev/ttyUSB0" and a by-id link to
        // it collide here.
        const auto [known, added] = devices.emplace(DeviceOf(printer.port), &printer);
        if (!added) {
            *error = "printers \"" + known->second->id + "\" (" + known->second->port + ") and \"" + printer.id +
                     "\" (" + printer.port + ") are the same device: give each printer once";
            return false;
        }
    }
    if (config.backoffMaxMs < config.backoffMinMs) {
        *error = "backoff_max_ms must not be below backoff_min_ms";
        return false;
    }
    return true;
}

std::string DefaultStateDir() {
    return host::DefaultStateFolder();
}

}  // namespace tarvik::service
