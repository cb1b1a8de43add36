// Admission of jobs and the workers' lives.
#include "print_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tarvik::service {
namespace {

// mkdir -p, with mode 0700 for the folders made: the journal holds every receipt.
bool MakeFolders(const std::string& path, std::string* error) {
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        partial = path.substr(0, slash);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + partial + ": " + std::strerror(errno);
            return false;
        }
        start = slash + 1;
    }
    return true;
}

}  // namespace

PrintService::PrintService(Config config) : config_(std::move(config)) {}

PrintService::~PrintService() { Stop(); }

bool PrintService::Start(std::string* error) {
    if (!MakeFolders(config_.stateDir, error)) return false;
    if (!journal_.Open(config_.stateDir, error)) return false;
    for (const PrinterConfig& printer : config_.printers) {
        workers_[printer.id] = std::make_unique<PrinterWorker>(printer, config_, journal_, events_);
    }
    for (auto& [id, worker] : workers_) worker->Start();
    return true;
}

void PrintService::Stop() {
    for (auto& [id, worker] : workers_) worker->Stop();
}

PrinterWorker* PrintService::FindPrinter(const std::string& id) {
    const auto found = workers_.find(id);
    return found == workers_.end() ? nullptr : found->second.get();
}

PrintService::Admission PrintService::Admit(PrinterWorker& printer, JobKind kind, const std::string& key,
                                            const std::string& document, Job* job) {
    std::lock_guard<std::mutex> lock(admission_);
    if (!key.empty()) {
        if (std::optional<Job> existing = journal_.FindByKey(key)) {
            *job = *existing;
            const bool same = existing->printer == printer.Printer().id && existing->kind == kind &&
                              existing->document == document;
            return same ? Admission::Existing : Admission::Conflict;
        }
    }
    if (!printer.HasRoom()) return Admission::QueueFull;
    job->printer = printer.Printer().id;
    job->kind = kind;
    job->key = key;
    job->document = document;
    job->state = state::Queued;
    if (!journal_.Insert(job)) return Admission::JournalFailed;
    printer.Enqueue(job->id);
    return Admission::Created;
}

}  // namespace tarvik::service
