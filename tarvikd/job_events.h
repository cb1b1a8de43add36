// Tells whoever waits that a job changed (its state, a call's answer): a request with ?wait=
// waits here, never on a port. One place for every change, so that later listeners (a page's
// live updates) can hang on it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvik::service {

class JobEvents {
public:
    void Changed(int64_t job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
        // ops: the live stream and the metrics hear of the job here.
        for (const auto& listener : listeners_) listener(job);
    }

    // ops: a listener hears every change on the changing thread, so it only notes the job and
    // returns. Listeners are added before the workers start.
    void Listen(std::function<void(int64_t)> listener) { listeners_.push_back(std::move(listener)); }

    // Waits until done() holds or the deadline passes; done() is asked after every change.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const uint64_t seen = generation_;
            lock.unlock();
            if (done()) return true;
            lock.lock();
            if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) return false;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
    std::vector<std::function<void(int64_t)>> listeners_;  // ops
};

}  // namespace tarvik::service
