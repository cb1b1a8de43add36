// What tarvikd runs with: where it listens, where it keeps its journal, its printers and its
// limits. Read from a JSON file (tarvikd.example.json shows every key) and from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::service {

struct PrinterConfig {
    std::string id;     // the name in the API: letters, digits, '-' and '_'
    int32_t model = 0;  // the driver's model code, 0 to 5
    std::string port;   // the serial device, as the driver's Port setting takes it; "auto": the one detect finds
    bool displayOff = false;  // "display_off": model code 4 sends nothing to its customer display
};

struct Config {
    std::string host = "127.0.0.1";
    int port = 8420;
    std::string stateDir;                 // the journal's folder
    std::vector<PrinterConfig> printers;
    std::size_t queueLimit = 100;         // jobs waiting per printer before 503
    std::size_t bodyLimit = 64 * 1024;    // request body bytes before 413
    int receiptAttempts = 3;              // a receipt that did not print is tried this often in all
    int maxWaitSeconds = 60;              // the longest ?wait= honoured
    int backoffMinMs = 500;               // a printer that does not answer is asked again after
    int backoffMaxMs = 30000;             //   this, doubling up to that
    int statusIntervalMs = 10000;         // an idle printer's state is read this often (0: never)
    int64_t defaultPrintWithinS = 0;      // a job not started this long after admission expires (0: never)
    int httpThreads = 32;
};

// "quenda", "marbel", "ostryk" or a model code "0" to "5"; false for anything else.
bool ParseModel(const std::string& text, int32_t* model);

// The command line's "ID=MODEL:PORT".
bool ParsePrinterOption(const std::string& text, PrinterConfig* printer, std::string* error);

// "HOST:PORT", "[V6]:PORT" or "PORT".
bool ParseListen(const std::string& text, std::string* host, int* port, std::string* error);

// Fills config from a configuration document: unknown keys and wrong types are refused, with the
// key named. Keys left out keep what config held.
bool ReadConfig(const nlohmann::json& document, Config* config, std::string* error);

// Checks what both sources gave together: at least one printer, unique ids, sane limits.
bool CheckConfig(const Config& config, std::string* error);

// $XDG_STATE_HOME/tarvik (default ~/.local/state/tarvik), or /var/lib/tarvik for root without a
// home of its own.
std::string DefaultStateDir();

}  // namespace tarvik::service
