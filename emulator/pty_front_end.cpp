/*
 * Connects the protocol engine to a driver either through a pseudo-terminal set up as a raw serial
 * port, or through a TCP listener that serves one connection at a time. Start opens the logs, a
 * wake pipe and the line, then starts one thread running Run. That thread reopens the line when
 * needed, polls the wake pipe, the line and the listener, feeds received bytes to the engine under
 * the mutex, and queues the answers in out_. SendDue writes them out at the pace of the baud rate
 * plus any byte delay. Getters and fault edits take the same mutex from other threads, and fault
 * edits wake the loop. Paper, documents, display changes and drawer openings go to the journal and
 * callbacks outside the lock.
 */
#include "emulator/pty_front_end.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "emulator/tcp_listener.h"

namespace tarvik::emu {
namespace {

// While nobody holds the slave, the master reports a hang-up at once; look again this often.
constexpr int kClosedPollMs = 20;
// After a failed attempt to open a new line, try again this often.
constexpr int kReopenPollMs = 200;

// Makes the descriptor non-blocking and close-on-exec, and returns false if any fcntl call fails.
bool SetFlags(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Raw 9600 8N1, no flow control: the slave then looks like a plain serial port. On Linux the
// master passes these settings on to the slave, and they stay while the slave is closed.
bool MakeRawSerial(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    // No input translation: CR stays CR, XON/XOFF is off and the eighth bit is kept, so frame
    // bytes such as ESC, DLE, ENQ and CAN arrive unchanged.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // No echo, no line editing and no signal characters, so every byte is delivered as it arrives.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A read returns as soon as one byte is available, with no inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(master, TCSANOW, &t) == 0;
}

// Reads errno when it is called, so it must run straight after the failing call, before anything
// else can change errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// displaySeen_ and drawerSeen_ start from the model's current state, so ReadLine reports only the
// changes made after construction.
PtyFrontEnd::PtyFrontEnd(std::unique_ptr<FiscalBackend> model, FrontEndOptions options)
    : model_(std::move(model)), options_(std::move(options)), engine_(*model_) {
    engine_.SetKeepHistory(options_.keepHistory);
    displaySeen_ = model_->Display();
    drawerSeen_ = model_->DrawerOpenings();
}

PtyFrontEnd::~PtyFrontEnd() { Stop(); }

// A second call while the thread runs does nothing and returns true. A linkPath that exists as
// anything other than a symlink is refused, so MoveLink never replaces a real file. Logs, wake
// pipe and line open in that order, and any failure returns false with the reason in error when it
// is given.
bool PtyFrontEnd::Start(std::string* error) {
    if (thread_.joinable()) return true;
    if (!options_.linkPath.empty()) {
        struct stat st {};
        if (lstat(options_.linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            if (error) *error = options_.linkPath + " exists and is not a symlink";
            return false;
        }
    }
    if (!options_.wireLogPath.empty() && !wireLog_.Open(options_.wireLogPath, error)) return false;
    if (!options_.journalPath.empty() && !journal_.Open(options_.journalPath, error)) return false;
    if (pipe(wake_) != 0 || !SetFlags(wake_[0]) || !SetFlags(wake_[1])) {
        if (error) *error = Errno("pipe");
        return false;
    }
    if (!OpenLine(error)) return false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// stop_ is set under the lock before Wake, so Run returns at the top of its next pass. The
// destructor calls this too, and a repeated call is harmless: descriptors become -1 once closed,
// and the link is removed only while it is still a symlink.
void PtyFrontEnd::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    if (thread_.joinable()) {
        Wake();
        thread_.join();
    }
    if (LineOpen()) CloseLine();
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (!options_.linkPath.empty()) {
        struct stat st {};
        if (lstat(options_.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(options_.linkPath.c_str());
    }
}

// In listening mode this hands over to OpenListener. Otherwise it creates a new pseudo-terminal
// master, unlocks its slave, and makes it non-blocking and raw. The slave's path is published in
// device_ under the lock, because DevicePath reads it from other threads.
bool PtyFrontEnd::OpenLine(std::string* error) {
    if (Listening()) return OpenListener(error);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        if (error) *error = Errno("posix_openpt");
        return false;
    }
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr ||
        !SetFlags(master) || !MakeRawSerial(master)) {
        if (error) *error = Errno("setting up the pseudo-terminal");
        close(master);
        return false;
    }
    master_ = master;
    // A new master starts out watched. If nobody holds the slave, the first poll reports a
    // hang-up, and Run then marks the line down.
    lineDown_ = false;
    const std::string device = name;
    // The link first: whoever sees the new device may open it through the link at once.
    MoveLink(device);
    {
        std::lock_guard<std::mutex> lock(mu_);
        device_ = device;
    }
    wireLog_.Note("line open on " + device);
    return true;
}

// The first time on the address asked for; after a hang-up on the port that got, so that the
// driver's Port setting stays right.
bool PtyFrontEnd::OpenListener(std::string* error) {
    std::string bound;
    // bound_ is empty only before the first successful listen; every later reopen uses the address
    // that was actually bound.
    const int listener = emu::OpenListener(bound_.empty() ? options_.listenAddress : bound_, &bound, error);
    if (listener < 0) return false;
    listener_ = listener;
    bound_ = bound;
    lineDown_ = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        device_ = "tcp://" + bound;
    }
    wireLog_.Note("listening on " + bound);
    return true;
}

// One connection at a time, as a device server has one serial line: another one that comes while
// the line is taken is closed at once.
void PtyFrontEnd::Accept() {
    std::string peer;
    // Takes every pending connection in one pass, until AcceptConnection returns a negative value.
    for (int fd; (fd = AcceptConnection(listener_, &peer)) >= 0;) {
        // A connection whose driver has gone without its end being read yet makes way.
        char probe;
        // A peek returning 0 means the held peer closed in an orderly way. If that peer still has
        // unread bytes, the peek returns more than 0, the old connection stays, and the new one is
        // turned away.
        if (master_ >= 0 && recv(master_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            DropConnection("connection closed by the driver");
        }
        if (master_ >= 0) {
            close(fd);
            wireLog_.Note("connection from " + peer + " turned away: the line is taken");
            continue;
        }
        master_ = fd;
        // Any queue from a previous connection was emptied when it was dropped, so the new
        // connection starts with nothing pending and no wait for POLLOUT.
        wantWrite_ = false;
        wireLog_.Note("connection from " + peer);
    }
}

// Used in listening mode only. The listener stays open, so a later pass can accept another
// connection. Answer bytes still queued are discarded instead of being sent to the next driver.
void PtyFrontEnd::DropConnection(const std::string& why) {
    if (!out_.empty()) wireLog_.Note(std::to_string(out_.size()) + " bytes not sent: " + why);
    out_.clear();
    wantWrite_ = false;
    close(master_);
    master_ = -1;
    wireLog_.Note(why);
}

// A socket's peer may be gone: send() then fails instead of raising SIGPIPE in the host process.
ssize_t PtyFrontEnd::WriteLine(const char* bytes, std::size_t count) {
    if (Listening()) return send(master_, bytes, count, MSG_NOSIGNAL);
    return write(master_, bytes, count);
}

// Closes the line and, in listening mode, the listener too, so Run's next pass reopens through
// OpenLine. Clearing device_ makes DevicePath return empty until then; bound_ is kept for the
// reopen.
void PtyFrontEnd::CloseLine() {
    if (!out_.empty()) wireLog_.Note(std::to_string(out_.size()) + " bytes not sent: line closed");
    out_.clear();
    if (master_ >= 0) close(master_);
    master_ = -1;
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    {
        std::lock_guard<std::mutex> lock(mu_);
        device_.clear();
    }
    wireLog_.Note("line closed");
}

// Failures are only logged; the line stays reachable through its device path.
void PtyFrontEnd::MoveLink(const std::string& device) {
    if (options_.linkPath.empty()) return;
    // A new link under a temporary name, then renamed over the old one: never a moment without it.
    const std::string temporary = options_.linkPath + ".new";
    // A temporary link left from an earlier run would make symlink fail because the name already
    // exists.
    unlink(temporary.c_str());
    if (symlink(device.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), options_.linkPath.c_str()) != 0) {
        wireLog_.Note(Errno("cannot link " + options_.linkPath));
        unlink(temporary.c_str());
    }
}

// One byte on the pipe makes Run's poll return. The write end is non-blocking, so a full pipe just
// loses the byte, which does no harm because Run drains the pipe completely anyway.
void PtyFrontEnd::Wake() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

// Each pass reads stop, the hang-up fault and the pace under the lock, then closes or reopens the
// line, sends what is due, and works out a poll timeout. After polling it handles the wake pipe, a
// slave coming back, the line's events and then the listener.
void PtyFrontEnd::Run() {
    for (;;) {
        bool hangup;
        Clock::duration interval{};
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_) return;
            hangup = engine_.Faults().hangup;
            // Each byte takes ten bit times at the baud rate: 9600 baud gives 10'000'000 / 9600 =
            // 1041 µs, and the byteDelayMs fault is added on top.
            if (options_.baud > 0) interval += std::chrono::microseconds(10'000'000LL / options_.baud);
            interval += std::chrono::milliseconds(engine_.Faults().byteDelayMs);
        }
        // While the hang-up fault is set, the line stays closed. Once it is cleared, the next pass
        // reopens the line and reports the new path through onDevice.
        if (hangup && LineOpen()) CloseLine();
        bool reopen_failed = false;
        if (!hangup && !LineOpen()) {
            std::string error;
            if (OpenLine(&error)) {
                if (options_.onDevice) options_.onDevice(DevicePath());
            } else {
                wireLog_.Note(error);
                reopen_failed = true;
            }
        }

        const Clock::time_point now = Clock::now();
        if (master_ >= 0 && !out_.empty() && !wantWrite_) SendDue(now, interval);

        int timeout = -1;
        if (!out_.empty() && !wantWrite_ && interval > Clock::duration::zero()) {
            // The next byte is due at origin_ plus one interval for every byte already sent. The
            // wait is rounded up to whole milliseconds so poll never wakes early: 1041 µs left
            // gives 2 ms, and a time already past gives 0.
            const Clock::time_point due = origin_ + interval * (sentSinceOrigin_ + 1);
            auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, (wait + 999) / 1000));
        }
        // A failed reopen is retried after kReopenPollMs instead of blocking in poll without a
        // timeout.
        if (reopen_failed) timeout = kReopenPollMs;

        // The line slot stays -1 while the line is down or closed, and poll ignores it. The
        // listener slot is -1 whenever nothing is listening.
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {-1, 0, 0}, {listener_, POLLIN, 0}};
        const bool watch_line = master_ >= 0 && !lineDown_;
        if (watch_line) fds[1] = {master_, static_cast<short>(POLLIN | (wantWrite_ ? POLLOUT : 0)), 0};
        if (master_ >= 0 && lineDown_) timeout = timeout < 0 ? kClosedPollMs : std::min(timeout, kClosedPollMs);
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) return;

        if (fds[0].revents & POLLIN) {
            // Empties the pipe so that wakes already handled do not make later polls return at
            // once.
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (master_ >= 0 && lineDown_) {
            // Is somebody holding the slave again?
            pollfd probe{master_, POLLIN, 0};
            // No POLLHUP from a zero-timeout probe means some process has opened the slave again.
            // The continue skips the line handling on this pass, and the next pass polls the line
            // normally.
            if (poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
                lineDown_ = false;
                wireLog_.Note("port opened by the driver");
            }
            continue;
        }
        if (watch_line) {
            // POLLOUT means a write that was refused or cut short may be tried again by SendDue on
            // the next pass.
            if (fds[1].revents & POLLOUT) wantWrite_ = false;
            if (fds[1].revents & POLLIN) ReadLine();
            else if (Listening() && (fds[1].revents & (POLLHUP | POLLERR))) {
                DropConnection("connection closed by the driver");
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                // The queued answer is discarded so it is not delivered to whoever opens the port
                // next; the master stays open and is probed each kClosedPollMs.
                lineDown_ = true;
                wantWrite_ = false;
                if (!out_.empty()) wireLog_.Note(std::to_string(out_.size()) + " bytes not sent: port closed");
                out_.clear();
                wireLog_.Note("port closed by the driver");
            }
        }
        // After the connection's own events: a driver that closed and connected again at once is
        // seen gone from the old connection before the new one is taken.
        if (fds[2].revents & POLLIN) Accept();
    }
}

// Reads until the line has no more bytes and handles each chunk in turn. Engine output, paper, new
// documents, the display and the drawer count are collected together under the lock, so waiters
// woken by changed_ see a consistent state. The journal, log and callbacks run after the lock is
// released, so a callback may call the locking getters.
void PtyFrontEnd::ReadLine() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // EAGAIN: all read. EIO: the slave went away, seen at the next poll. A connection ends
        // with 0 or an error (reset): nothing more will come on it.
        if (n == 0 && Listening()) return DropConnection("connection closed by the driver");
        if (n < 0 && Listening() && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return DropConnection(Errno("connection lost"));
        }
        if (n <= 0) return;
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        wireLog_.Received(bytes);
        std::string answer, printed;
        std::vector<std::string> documents;
        bool display_changed = false;
        int drawer_openings = 0;
        {
            std::lock_guard<std::mutex> lock(mu_);
            answer = engine_.Feed(bytes);
            printed = model_->TakePrinted();
            // paper_ grows only when keepHistory is on; otherwise Paper() stays empty.
            if (options_.keepHistory) paper_ += printed;
            const auto& all = model_->Documents();
            // documentsSeen_ counts the documents already handed out, so each new document is
            // journaled exactly once and in order.
            for (; documentsSeen_ < all.size(); ++documentsSeen_) documents.push_back(all[documentsSeen_]);
            const std::array<std::string, 2> display = model_->Display();
            display_changed = display != displaySeen_;
            displaySeen_ = display;
            const int openings = model_->DrawerOpenings();
            // The difference since the last read is the number of openings to report; two openings
            // give two notes and two onDrawer calls.
            drawer_openings = openings - drawerSeen_;
            drawerSeen_ = openings;
        }
        changed_.notify_all();
        if (!answer.empty()) {
            wireLog_.Sent(answer);
            // An empty queue restarts the pacing origin. Otherwise a reply after a quiet spell
            // would count the idle time as credit and go out in one burst.
            if (out_.empty()) {
                origin_ = Clock::now();
                sentSinceOrigin_ = 0;
            }
            out_.insert(out_.end(), answer.begin(), answer.end());
        }
        for (const std::string& document : documents) journal_.Append(document);
        if (!printed.empty() && options_.onPaper) options_.onPaper(printed);
        // Only this thread writes displaySeen_ and drawerSeen_, so they are read here unlocked.
        if (display_changed) {
            wireLog_.Note("display |" + displaySeen_[0] + "|" + displaySeen_[1] + "|");
            if (options_.onDisplay) options_.onDisplay(displaySeen_);
        }
        for (int i = 0; i < drawer_openings; ++i) {
            wireLog_.Note("drawer opened");
            if (options_.onDrawer) options_.onDrawer();
        }
    }
}

// Sends as many queued bytes as the pace allows since origin_. With an interval of 1041 µs, 5 ms
// elapsed and 3 bytes already sent, 5000 / 1041 = 4, minus 3, gives 1 byte due. A zero interval
// sends the whole queue at once.
void PtyFrontEnd::SendDue(Clock::time_point now, Clock::duration interval) {
    if (interval != originInterval_) {
        // The pace changed (a delay fault): count the remaining bytes from now.
        originInterval_ = interval;
        origin_ = now;
        sentSinceOrigin_ = 0;
    }
    std::size_t due = out_.size();
    if (interval > Clock::duration::zero()) {
        const long paced = static_cast<long>((now - origin_) / interval) - sentSinceOrigin_;
        due = std::min(due, static_cast<std::size_t>(std::max(0L, paced)));
    }
    if (due == 0) return;
    const std::string chunk(out_.begin(), out_.begin() + static_cast<long>(due));
    const ssize_t n = WriteLine(chunk.data(), chunk.size());
    // A full line waits for POLLOUT, a failed connection is dropped, and an error on the
    // pseudo-terminal discards the queue.
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wantWrite_ = true;
        } else if (Listening()) {
            DropConnection(Errno("connection lost"));
        } else {
            wireLog_.Note(std::to_string(out_.size()) + " bytes not sent: " + std::strerror(errno));
            out_.clear();
        }
        return;
    }
    out_.erase(out_.begin(), out_.begin() + n);
    // Only bytes actually written advance the count, so a short write does not push the pace
    // ahead.
    sentSinceOrigin_ += n;
    if (static_cast<std::size_t>(n) < chunk.size()) wantWrite_ = true;
}

std::string PtyFrontEnd::DevicePath() const {
    std::lock_guard<std::mutex> lock(mu_);
    return device_;
}

// Applies one fault command under the lock, then wakes Run so that a hang-up or a new pace takes
// effect without waiting for line traffic. The wake is skipped while the pipe's write end is not
// open.
bool PtyFrontEnd::Control(const std::string& line, std::string* message) {
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mu_);
        ok = engine_.Faults().Apply(line, message);
    }
    if (wake_[1] >= 0) Wake();
    return ok;
}

// Same as Control, but the change is made by code instead of a command line; edit runs under the
// lock, so it must not call the front end's getters.
void PtyFrontEnd::EditFaults(const std::function<void(FaultPlan&)>& edit) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        edit(engine_.Faults());
    }
    if (wake_[1] >= 0) Wake();
}

FaultPlan PtyFrontEnd::Faults() const {
    std::lock_guard<std::mutex> lock(mu_);
    return engine_.Faults();
}

Observation PtyFrontEnd::Observed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return engine_.Observed();
}

int PtyFrontEnd::FamilyCount(const std::string& family) const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto& counts = engine_.Observed().familyCounts;
    auto it = counts.find(family);
    return it == counts.end() ? 0 : it->second;
}

int PtyFrontEnd::PayloadCount(const std::string& payload) const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto& counts = engine_.Observed().payloadCounts;
    auto it = counts.find(payload);
    return it == counts.end() ? 0 : it->second;
}

void PtyFrontEnd::ClearObserved() {
    std::lock_guard<std::mutex> lock(mu_);
    engine_.ClearObserved();
}

// Evaluates done at once, and again each time ReadLine notifies changed_, always with the lock
// held. It returns false if the timeout passes while done is still false. Because the lock is
// held, done must not call the front end's locking getters.
bool PtyFrontEnd::WaitFor(const std::function<bool(const Observation&)>& done,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return done(engine_.Observed()); });
}

int PtyFrontEnd::LastError() const {
    std::lock_guard<std::mutex> lock(mu_);
    return engine_.LastError();
}

std::string PtyFrontEnd::Paper() const {
    std::lock_guard<std::mutex> lock(mu_);
    return paper_;
}

std::vector<std::string> PtyFrontEnd::Documents() const {
    std::lock_guard<std::mutex> lock(mu_);
    return model_->Documents();
}

std::array<std::string, 2> PtyFrontEnd::Display() const {
    std::lock_guard<std::mutex> lock(mu_);
    return model_->Display();
}

int PtyFrontEnd::DrawerOpenings() const {
    std::lock_guard<std::mutex> lock(mu_);
    return model_->DrawerOpenings();
}

}  // namespace tarvik::emu
