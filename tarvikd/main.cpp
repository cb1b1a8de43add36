// tarvikd: a local print service that owns the printers' ports and takes receipts over HTTP,
// each printed exactly once.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "config.h"
#include "host.h"
#include "http_api.h"
#include "print_service.h"
#include "operations.h"

namespace {

using namespace tarvik::service;

// What the command line gave, before it is merged with the configuration file.
struct CommandLine {
    std::string configFile, listen, stateDir;
    std::vector<std::string> printerOptions;
};

void AddOptions(CLI::App& app, CommandLine& line) {
    app.add_option("-c,--config", line.configFile, "configuration file (JSON; see tarvikd.example.json)");
    app.add_option("-l,--listen", line.listen, "HOST:PORT to listen on (default 127.0.0.1:8420; port 0 picks one)");
    app.add_option("-s,--state", line.stateDir, "folder of the job journal (default: $XDG_STATE_HOME/tarvik)");
    app.add_option("-p,--printer", line.printerOptions,
                   "a printer, ID=MODEL:PORT (quenda, marbel, ostryk or 0-5); repeatable")
        ->take_all();
}

// The configuration file, then the command line over it; false with the message to print.
bool MakeConfig(const CommandLine& line, Operations& operations, Config* config, std::string* error) {
    if (!line.configFile.empty()) {
        std::ifstream file(line.configFile, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (!file || document.is_discarded()) {
            *error = line.configFile + ": cannot read it as JSON";
            return false;
        }
        if (!operations.TakeConfig(document, error) || !ReadConfig(document, config, error)) {
            *error = line.configFile + ": " + *error;
            return false;
        }
    }
    if (!line.listen.empty() && !ParseListen(line.listen, &config->host, &config->port, error)) return false;
    if (!line.stateDir.empty()) config->stateDir = line.stateDir;
    if (config->stateDir.empty()) config->stateDir = DefaultStateDir();
    for (const std::string& option : line.printerOptions) {
        PrinterConfig printer;
        if (!ParsePrinterOption(option, &printer, error)) return false;
        config->printers.push_back(printer);
    }
    return CheckConfig(*config, error) && operations.Prepare(*config, error);
}

// The port listened on, or -1.
int Bind(httplib::Server& server, const Config& config) {
    if (config.port == 0) return server.bind_to_any_port(config.host);
    return server.bind_to_port(config.host, config.port) ? config.port : -1;
}

void SayWhatRuns(const Config& config, const Operations& operations, int port) {
    for (const PrinterConfig& printer : config.printers) {
        std::fprintf(stderr, "tarvikd: printer %s: %s on %s\n", printer.id.c_str(), ModelName(printer.model).c_str(),
                     printer.port.c_str());
    }
    std::fprintf(stderr, "tarvikd: journal in %s/journal.sqlite\n", config.stateDir.c_str());
    std::printf("tarvikd: listening on %s://%s:%d/v1\n", operations.Scheme(), config.host.c_str(), port);
    std::fflush(stdout);
}

// Serves until a stop request or until the server ends by itself; the exit status.
int Serve(const Config& config, Operations& operations) {
    std::string error;
    const std::unique_ptr<httplib::Server> made = operations.MakeServer(&error);  // plain or HTTPS
    if (!made) {
        std::fprintf(stderr, "tarvikd: %s\n", error.c_str());
        return 2;
    }
    httplib::Server& server = *made;
    server.set_read_timeout(10, 0);

    PrintService service(config);
    InstallApi(server, service);
    operations.Install(server, service);
    const int port = Bind(server, config);
    if (port < 0) {
        std::fprintf(stderr, "tarvikd: cannot listen on %s:%d\n", config.host.c_str(), config.port);
        return 1;
    }
    if (!service.Start(&error)) {
        std::fprintf(stderr, "tarvikd: %s\n", error.c_str());
        return 1;
    }
    std::atomic<bool> listenEnded{false};
    std::thread signals([&server, &listenEnded] {
        host::WaitForStopRequest();
        // The server ignores a stop until it runs: one that comes right after the start would be
        // lost, so wait for it to run (or to have ended by itself).
        while (!server.is_running() && !listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    });
    SayWhatRuns(config, operations, port);
    operations.Started(server);
    server.listen_after_bind();
    listenEnded = true;
    // A server that ended by itself: wake the signal thread so that it can be joined.
    host::WakeStopWaiter();
    signals.join();
    operations.Stopping();
    service.Stop();
    std::fprintf(stderr, "tarvikd: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tarvikd: the fiscal printers' print service (HTTP/JSON API under /v1)"};
    CommandLine line;
    AddOptions(app, line);
    Operations operations;  // token, door, HTTPS, page, events, metrics, service manager
    operations.AddOptions(app);
    CLI11_PARSE(app, argc, argv);

    Config config;
    std::string error;
    if (!MakeConfig(line, operations, &config, &error)) {
        std::fprintf(stderr, "tarvikd: %s\n", error.c_str());
        return 2;
    }
    // SIGINT and SIGTERM are taken by one thread of their own (blocked here, before any other thread
    // exists), which stops the server; the workers then finish the call in progress.
    host::BlockStopRequests();
    return Serve(config, operations);
}
