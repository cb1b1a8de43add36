// The dispatcher thread and the event stream.
#include "live_events.h"

#include "job.h"
#include "ops_log.h"

namespace tarvik::service {
namespace {

// Publish drops the oldest event once the deque holds more than this; After then reports a stream
// whose cursor lies before the oldest kept event as behind.
constexpr std::size_t kKeptEvents = 2000;     // a stream further behind than this starts over
// finished_ is an ordered set of ids, so past this size erasing its first element forgets the
// lowest id.
constexpr std::size_t kRememberedJobs = 20000;
// At most this long passes between two looks at the printers, however quiet the jobs are.
constexpr auto kPrinterLook = std::chrono::milliseconds(250);

// The fields of a printer's description whose change is news.
nlohmann::json Salient(const nlohmann::json& printer) {
    // Only this reduced object is compared with the one last seen, so a change in any other field
    // of the description alone publishes nothing.
    nlohmann::json out = {{"answering", printer["answering"]},
                          {"queue", printer["queue"]},
                          {"job_in_progress", printer["job_in_progress"]},
                          {"stopped", printer["stopped"]}};
    // Word and result are taken only from an object status; when status is anything else both keys
    // are absent, which itself counts as a change.
    if (printer["status"].is_object()) {
        out["word"] = printer["status"]["word"];
        out["result"] = printer["status"]["result"];
    }
    return out;
}

// Never negative: from 2000 to 1500 gives 0, and from 1000 to 1500 gives 0.5 seconds.
double Seconds(int64_t fromMs, int64_t toMs) { return toMs > fromMs ? (toMs - fromMs) / 1000.0 : 0.0; }

}  // namespace

LiveEvents::LiveEvents(PrintService& service, Metrics& metrics, int maxClients)
    : service_(service), metrics_(metrics), maxClients_(maxClients) {}

LiveEvents::~LiveEvents() { Stop(); }

void LiveEvents::Attach() {
    // The listener only records the id and wakes the dispatcher; the set folds several changes of
    // one job before the next wake into a single look.
    service_.Events().Listen([this](int64_t job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.insert(job);
        }
        wake_.notify_one();
    });
}

void LiveEvents::Start() { thread_ = std::thread([this] { Run(); }); }

void LiveEvents::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that both wait predicates see it.
        stopping_ = true;
    }
    // Both condition variables are woken so that the dispatcher and every stream blocked in After
    // return.
    wake_.notify_all();
    publish_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LiveEvents::Run() {
    auto nextLook = std::chrono::steady_clock::now();
    for (;;) {
        std::set<int64_t> jobs;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wakes on a changed job, on stop, or when the next printer look is due.
            wake_.wait_until(lock, nextLook, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            // Swapping empties pending_ under the lock; the jobs are then looked at without it,
            // which Publish needs since it takes the same mutex.
            jobs.swap(pending_);
        }
        for (int64_t id : jobs) LookAtJob(id);
        // Printers are looked at only once the deadline has passed, so a burst of job changes does
        // not look at them more often; the next deadline counts from after the look.
        if (std::chrono::steady_clock::now() >= nextLook) {
            LookAtPrinters();
            nextLook = std::chrono::steady_clock::now() + kPrinterLook;
        }
    }
}

void LiveEvents::LookAtJob(int64_t id) {
    std::optional<Job> job = service_.Journal().Find(id);
    // A failed read gives nothing, so that change publishes no event.
    if (!job) return;
    // A job already counted as final still publishes events, but adds to no figure again.
    const bool counted = finished_.count(id) != 0;
    Seen& seen = seen_[id];
    int answered = 0;
    for (const CallRecord& call : job->calls) {
        if (call.result < 0) continue;
        // Only answers beyond those already counted are reported: with 2 counted and 3 answered
        // now, just the third is.
        if (++answered > seen.answeredCalls && !counted) {
            metrics_.CallAnswered(job->printer, call.name, call.result, Seconds(call.sentMs, call.answeredMs));
        }
    }
    // Kept at its maximum so a later read with fewer answers does not count them again.
    seen.answeredCalls = std::max(seen.answeredCalls, answered);
    if (job->state != seen.state && !counted) {
        if (job->kind == JobKind::Receipt && (IsFinal(job->state) || job->state == state::Uncertain)) {
            metrics_.ReceiptOutcome(job->printer, job->state);
        }
        if (IsFinal(job->state)) {
            metrics_.JobFinished(job->printer, KindName(job->kind), job->state, Seconds(job->createdMs, job->finishedMs));
        }
        if (job->state == state::Uncertain) {
            LogEvent(LogLevel::Warning, "printer " + job->printer + " job " + std::to_string(id) +
                                            " is uncertain and waits for a person: " + job->reason);
        }
    }
    seen.state = job->state;
    // A final job's Seen is dropped and the id remembered instead, so its figures are not counted
    // twice.
    if (IsFinal(job->state) && !counted) {
        seen_.erase(id);
        finished_.insert(id);
        if (finished_.size() > kRememberedJobs) finished_.erase(finished_.begin());
    }
    // Published on every look, even when nothing counted changed.
    Publish("job", JobJson(*job));
}

void LiveEvents::LookAtPrinters() {
    for (const auto& [id, worker] : service_.Printers()) {
        const nlohmann::json described = worker->Describe();
        const nlohmann::json salient = Salient(described);
        auto known = printerState_.find(id);
        if (known != printerState_.end() && known->second == salient) continue;
        // Anything but a true answering counts as not answering; a printer seen for the first time
        // logs nothing, and a non-boolean new value logs nothing.
        const bool wasAnswering = known != printerState_.end() && known->second["answering"] == true;
        const bool answering = salient["answering"] == true;
        if (known != printerState_.end() && wasAnswering != answering && salient["answering"].is_boolean()) {
            LogEvent(answering ? LogLevel::Notice : LogLevel::Warning,
                     "printer " + id + (answering ? " answers again" : " stopped answering"));
        }
        printerState_[id] = salient;
        // The full description is published, not the reduced one.
        Publish("printer", described);
    }
}

void LiveEvents::Publish(const std::string& type, const nlohmann::json& data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sequence numbers start at 1 and are given under the lock, so events are kept in seq
        // order.
        events_.push_back({nextSeq_++, type, data.dump()});
        if (events_.size() > kKeptEvents) events_.pop_front();
    }
    publish_.notify_all();
}

uint64_t LiveEvents::LastSeq() {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 before any event has been published.
    return nextSeq_ - 1;
}

std::vector<LiveEvents::Event> LiveEvents::After(uint64_t seq, std::chrono::milliseconds timeout, bool* behind) {
    std::unique_lock<std::mutex> lock(mutex_);
    // behind holds when events between the cursor and the oldest kept one were dropped: cursor 10
    // with oldest 15 is behind, with oldest 11 it is not.
    publish_.wait_for(lock, timeout, [&] { return stopping_ || nextSeq_ - 1 > seq; });
    *behind = !events_.empty() && events_.front().seq > seq + 1;
    std::vector<Event> out;
    for (const Event& event : events_) {
        if (event.seq > seq) out.push_back(event);
    }
    return out;
}

void LiveEvents::Install(httplib::Server& server) {
    server.Get("/v1/events", [this](const httplib::Request&, httplib::Response& res) {
        // fetch_add gives the count before this stream; at the limit the slot is given back at
        // once.
        if (clients_.fetch_add(1) >= maxClients_) {
            clients_.fetch_sub(1);
            res.status = 503;
            res.set_header("Retry-After", "10");
            const nlohmann::json body = {{"error", {{"status", 503}, {"code", "too_many_streams"},
                                                    {"message", "too many event streams are open"}}}};
            res.set_content(body.dump() + "\n", "application/json");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        // A new stream starts with every printer as it stands; jobs come as they change.
        auto cursor = std::make_shared<uint64_t>(0);
        auto started = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor, started](std::size_t, httplib::DataSink& sink) {
                // The server stops a stream between two calls of this; each call waits a second at most.
                if (!sink.is_writable()) return false;
                std::string text;
                if (!*started) {
                    *started = true;
                    *cursor = LastSeq();
                    text = "retry: 2000\n\n";
                    for (const auto& [id, worker] : service_.Printers()) {
                        text += "event: printer\ndata: " + worker->Describe().dump() + "\n\n";
                    }
                } else {
                    bool behind = false;
                    const std::vector<Event> events = After(*cursor, std::chrono::milliseconds(1000), &behind);
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // Checked after the wait so that a stop ends the stream.
                        if (stopping_) return false;
                    }
                    // A stream that fell behind what is kept is told to read everything anew.
                    if (behind) text += "event: resync\ndata: {}\n\n";
                    for (const Event& event : events) {
                        text += "id: " + std::to_string(event.seq) + "\nevent: " + event.type + "\ndata: " + event.data +
                                "\n\n";
                        *cursor = event.seq;
                    }
                    // An SSE comment line, which clients ignore.
                    if (text.empty()) text = ": idle\n\n";  // also finds a client that went away
                }
                // A false return ends the stream, which runs the releaser below.
                return sink.write(text.data(), text.size());
            },
            [this](bool) { clients_.fetch_sub(1); });
    });
}

}  // namespace tarvik::service
