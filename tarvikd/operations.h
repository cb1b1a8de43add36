// The service's operations around the API, wired in one place: the token and the door
// (access_gate.h), the loopback rule, HTTPS, the status page, the live events, the metrics and the
// service manager. main() calls it at a few fixed points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "access_gate.h"
#include "config.h"
#include "ops_config.h"
#include "print_service.h"

namespace tarvik::service {

class Operations {
public:
    Operations();
    ~Operations();

    // The command-line options of operations.
    void AddOptions(CLI::App& app);
    // Takes the operations' keys out of the configuration document before the rest is read.
    bool TakeConfig(nlohmann::json& document, std::string* error);
    // After the whole configuration is known: the loopback rule, the state folder, the token.
    bool Prepare(const Config& config, std::string* error);
    // An HTTP or HTTPS server, as the configuration asks, behind the connection door
    // (connection_door.h) with its HTTP threads.
    std::unique_ptr<httplib::Server> MakeServer(std::string* error);
    // The door and the operations' routes (page, events, metrics); before the service starts.
    void Install(httplib::Server& server, PrintService& service);
    // The service listens and its workers run.
    void Started(httplib::Server& server);
    void Stopping();

    const char* Scheme() const { return gate_.https ? "https" : "http"; }

private:
    struct CommandLine {
        bool allowRemote = false;
        bool openReads = false;
        std::vector<std::string> origins;
        std::string tlsCert, tlsKey, tokenFile;
        std::vector<std::string> paperRolls;
    };
    CommandLine line_;
    GateSettings gate_;
    std::size_t httpThreads_ = 32;
    struct Live;
    std::unique_ptr<Live> live_;
};

}  // namespace tarvik::service
