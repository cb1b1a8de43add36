// The live side of the service: hears every job change from JobEvents, turns it into the figures of
// /metrics and into JSON events for GET /v1/events (Server-Sent Events), and watches each printer's
// state (answering, status word, queue) for changes, which become events and log lines too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "metrics.h"
#include "print_service.h"

namespace tarvik::service {

class LiveEvents {
public:
    // maxClients: event streams open at once, each of which holds one of the server's threads.
    LiveEvents(PrintService& service, Metrics& metrics, int maxClients);
    ~LiveEvents();

    // Listens on the service's JobEvents: before the service starts its workers.
    void Attach();
    void Start();
    void Stop();

    // GET /v1/events.
    void Install(httplib::Server& server);

    struct Event {
        uint64_t seq = 0;
        std::string type;  // "job" or "printer"
        std::string data;  // one line of JSON
    };
    // Events after seq, waiting up to timeout for one; empty on time-out or stop.
    std::vector<Event> After(uint64_t seq, std::chrono::milliseconds timeout, bool* behind);
    uint64_t LastSeq();

private:
    void Run();
    void LookAtJob(int64_t id);
    void LookAtPrinters();
    void Publish(const std::string& type, const nlohmann::json& data);

    struct Seen {
        std::string state;
        int answeredCalls = 0;  // calls whose answer was counted
    };

    PrintService& service_;
    Metrics& metrics_;
    const int maxClients_;
    std::atomic<int> clients_{0};

    std::mutex mutex_;
    std::condition_variable wake_;     // the dispatcher: a job changed, or stop
    std::condition_variable publish_;  // the streams: an event was published, or stop
    std::set<int64_t> pending_;
    std::deque<Event> events_;
    uint64_t nextSeq_ = 1;
    bool stopping_ = false;
    std::thread thread_;

    // The dispatcher's own.
    std::map<int64_t, Seen> seen_;
    std::set<int64_t> finished_;  // jobs already counted as final (a bounded memory of them)
    std::map<std::string, nlohmann::json> printerState_;
};

}  // namespace tarvik::service
