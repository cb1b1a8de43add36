// What tarvikd needs to live in a shop beside its printers: who may call it (the token, open
// reads, the origins of web tills), where it may listen, HTTPS, and the live page's limits. Read
// from the same JSON file as the rest of the configuration and from the command line.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::service {

struct OpsConfig {
    bool allowRemote = false;               // listen beyond loopback (an explicit choice)
    bool openReads = false;                 // GETs without the token, for loopback peers only
    std::vector<std::string> allowOrigins;  // web origins that may call from a browser (CORS)
    std::string tlsCert;                    // PEM files: both given means HTTPS
    std::string tlsKey;
    std::string tokenFile;                  // default: STATE/token
    int eventClients = 8;                   // live streams open at once (each holds a thread)
    std::map<std::string, std::string> paperRolls;  // printer id -> a virtual printer's journal file
};

// Takes the keys above out of a configuration document ("allow_remote", "open_reads",
// "allow_origins", "tls_cert", "tls_key", "token_file", "event_clients", "paper_rolls"), so that
// the rest reads as before. False with the key named when one does not fit.
bool TakeOpsConfig(nlohmann::json& document, OpsConfig* ops, std::string* error);

// An origin as browsers send it: scheme://host[:port], nothing after.
bool ValidOrigin(const std::string& origin);

// 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackHost(const std::string& host);

}  // namespace tarvik::service
