// The operations' steps, in the order main() takes them.
#include "operations.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "api_description.h"
#include "api_token.h"
#include "connection_door.h"
#include "host.h"
#include "live_events.h"
#include "metrics.h"
#include "ops_log.h"
#include "service_manager.h"
#include "status_page.h"

namespace tarvik::service {

// Holds what exists only once the server is made. metrics is declared before events, so it is
// already constructed when the initializer list hands events a reference to it; swapping the two
// declarations would pass an unbuilt Metrics.
struct Operations::Live {
    Live(PrintService& service, int maxClients) : service(service), events(service, metrics, maxClients) {}
    PrintService& service;
    Metrics metrics;
    LiveEvents events;
    // Shared with the ready thread, which reads it on each poll.
    std::atomic<bool> stopping{false};
    std::thread ready;
};

// Defined here, where Live is a complete type, so that std::unique_ptr<Live> can be destroyed.
Operations::Operations() = default;
Operations::~Operations() = default;

// These only fill line_; Prepare merges them with the file's settings once the whole configuration
// is known.
void Operations::AddOptions(CLI::App& app) {
    app.add_flag("--allow-remote", line_.allowRemote,
                 "listen beyond loopback as --listen says (without it, only loopback addresses are taken)");
    app.add_flag("--open-reads", line_.openReads, "answer GET requests from loopback without the token");
    app.add_option("--allow-origin", line_.origins, "a web origin that may call from a browser (CORS); repeatable")
        ->take_all();
    app.add_option("--tls-cert", line_.tlsCert, "PEM certificate: with --tls-key, the service speaks HTTPS");
    app.add_option("--tls-key", line_.tlsKey, "PEM private key of --tls-cert");
    app.add_option("--token-file", line_.tokenFile, "the API token's file (default: STATE/token, made at first start)");
    app.add_option("--paper-roll", line_.paperRolls, "ID=FILE: the virtual printer ID's journal file, shown on the page")
        ->take_all();
}

// Removes the operations' keys from the document, so ReadConfig, which runs next, never sees them.
bool Operations::TakeConfig(nlohmann::json& document, std::string* error) {
    return TakeOpsConfig(document, &gate_.ops, error);
}

// Merging rules: the two booleans are ORed, so either source can switch them on; command-line
// origins are added after the file's; a command-line path replaces the file's.
bool Operations::Prepare(const Config& config, std::string* error) {
    OpsConfig& ops = gate_.ops;
    ops.allowRemote = ops.allowRemote || line_.allowRemote;
    ops.openReads = ops.openReads || line_.openReads;
    for (const std::string& origin : line_.origins) {
        if (!ValidOrigin(origin)) {
            *error = "--allow-origin " + origin + ": an origin is scheme://host[:port], in lower case";
            return false;
        }
        ops.allowOrigins.push_back(origin);
    }
    if (!line_.tlsCert.empty()) ops.tlsCert = line_.tlsCert;
    if (!line_.tlsKey.empty()) ops.tlsKey = line_.tlsKey;
    if (!line_.tokenFile.empty()) ops.tokenFile = line_.tokenFile;
    for (const std::string& roll : line_.paperRolls) {
        const std::size_t equals = roll.find('=');
        // "=f", "p1=" and "p1" are all rejected. The split is at the first '=', so "p1=a=b" maps
        // p1 to the file a=b, and a command-line id replaces the same id taken from the file.
        if (equals == std::string::npos || equals == 0 || equals + 1 == roll.size()) {
            *error = "--paper-roll takes ID=FILE";
            return false;
        }
        ops.paperRolls[roll.substr(0, equals)] = roll.substr(equals + 1);
    }
    // Certificate and key must be given together or not at all; one without the other is an error,
    // not a silent fall back to plain HTTP.
    if (ops.tlsCert.empty() != ops.tlsKey.empty()) {
        *error = "HTTPS needs both a certificate and its key (tls_cert and tls_key)";
        return false;
    }
    gate_.https = !ops.tlsCert.empty();
    gate_.bodyLimit = config.bodyLimit;
    gate_.framedByDoor = !gate_.https;
    // The configured thread count replaces the default of 32 before MakeServer reads it.
    httpThreads_ = static_cast<std::size_t>(config.httpThreads);

    // Checked only after the command line has settled config.host.
    if (!IsLoopbackHost(config.host) && !ops.allowRemote) {
        *error = "listening on " + config.host +
                 " reaches beyond this machine; say so with --allow-remote (or \"allow_remote\": true)";
        return false;
    }
    // Remote plain HTTP is allowed; it only raises a warning.
    if (ops.allowRemote && !IsLoopbackHost(config.host) && !gate_.https) {
        LogEvent(LogLevel::Warning, "listening on " + config.host + " without HTTPS: the token crosses the network in clear");
    }

    // With no token file configured, the state folder is created here so that the token can go
    // there; PrintService::Start creates the folder again later and finds it already in place.
    if (ops.tokenFile.empty()) {
        // The token is made before the service makes its journal there.
        if (!host::MakePrivateFolders(config.stateDir, error)) return false;
        ops.tokenFile = config.stateDir + "/token";
    }
    bool made = false;
    if (!LoadOrMakeToken(ops.tokenFile, &gate_.token, &made, error)) return false;
    // The token is logged only when it was just created, never when it was loaded.
    if (made) {
        LogEvent(LogLevel::Notice, "made the API token " + gate_.token + " in " + ops.tokenFile +
                                       " (shown this once; read the file to see it again)");
    }
    return true;
}

// The limits come from the gate settings that Prepare filled, so Prepare must already have run. A
// certificate or key the library cannot load yields nullptr plus the message, and Serve then exits
// with status 2.
std::unique_ptr<httplib::Server> Operations::MakeServer(std::string* error) {
    DoorLimits limits;
    limits.framing.bodyLimit = gate_.bodyLimit;
    limits.threads = httpThreads_;
    if (!gate_.https) return std::make_unique<DoorServer>(limits);
    // The library loads the certificate and key; the door does the handshakes.
    auto server = std::make_unique<TlsDoorServer>(limits, gate_.ops.tlsCert.c_str(), gate_.ops.tlsKey.c_str());
    if (!server->is_valid()) {
        *error = "cannot use the certificate " + gate_.ops.tlsCert + " with the key " + gate_.ops.tlsKey;
        return nullptr;
    }
    return server;
}

void Operations::Install(httplib::Server& server, PrintService& service) {
    InstallGate(server, gate_);
    InstallStatusPage(server, gate_.ops.paperRolls);
    InstallApiDescription(server);
    // live_ is created here, so the metrics route and Started both depend on Install having run.
    live_ = std::make_unique<Live>(service, gate_.ops.eventClients);
    live_->events.Attach();
    live_->events.Install(server);
    Live* live = live_.get();
    // On each scrape, every worker is described and the journal's jobs are counted by state, then
    // the page is rendered; the lambda holds the raw Live pointer, which stays valid as long as
    // live_ does.
    server.Get("/metrics", [live](const httplib::Request&, httplib::Response& res) {
        std::vector<nlohmann::json> printers;
        for (const auto& [id, worker] : live->service.Printers()) printers.push_back(worker->Describe());
        res.set_content(live->metrics.Render(printers, live->service.Journal().CountByState()),
                        "text/plain; version=0.0.4; charset=utf-8");
    });
}

// Without Install there is nothing to start.
void Operations::Started(httplib::Server& server) {
    if (!live_) return;
    live_->events.Start();
    Live* live = live_.get();
    // Ready once the server takes connections, not merely once it is bound.
    live_->ready = std::thread([live, &server] {
        while (!live->stopping && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (live->stopping) return;
        NotifyReady();
        LogEvent(LogLevel::Info, "ready");
    });
    // The watchdog's health check is simply whether the server is still running.
    StartWatchdog([&server] { return server.is_running(); });
}

void Operations::Stopping() {
    if (!live_) return;
    // Set before the join, so a ready thread that is still polling a server that never ran exits
    // instead of blocking the join.
    live_->stopping = true;
    if (live_->ready.joinable()) live_->ready.join();
    NotifyStopping();
    StopWatchdog();
    live_->events.Stop();
}

}  // namespace tarvik::service
