// The TLS channel: OpenSSL over the non-blocking socket. The handshake and the reading are driven
// by the door's poll (a client that stops halfway holds no thread); the answer is written by the
// HTTP thread, which waits for the socket as the plain channel does.
#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "door_channel.h"

namespace tarvik::service {
namespace {

class TlsConnection : public Channel {
public:
    TlsConnection(host::Socket socket, SSL_CTX* context) : Channel(std::move(socket)), ssl_(SSL_new(context)) {
        // OpenSSL takes the socket as an int on every system.
        if (ssl_ == nullptr || SSL_set_fd(ssl_, static_cast<int>(this->socket().id())) != 1) {
            failed_ = true;
            return;
        }
        SSL_set_accept_state(ssl_);
    }

    ~TlsConnection() override {
        if (ssl_ == nullptr) return;
        Shutdown();
        SSL_free(ssl_);
        ERR_clear_error();
    }

    std::ptrdiff_t ReadNow(char* buffer, std::size_t size) override {
        if (failed_) return 0;
        ERR_clear_error();
        if (!SSL_is_init_finished(ssl_)) {
            const int done = SSL_do_handshake(ssl_);
            if (done != 1) return Stalled(done);
        }
        const int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (n > 0) {
            awaits_ = host::Wait::Read;
            return n;
        }
        return Stalled(n);
    }

    host::Wait Awaits() const override { return awaits_; }

    // Decrypted bytes only: SSL_has_pending would also count a record half arrived, which no read
    // can finish before more comes, and the door would spin on it.
    bool Holds() const override { return Usable() && SSL_pending(ssl_) > 0; }

    bool SendNow(std::string_view data) override {
        if (!Usable() || data.empty() || data.size() > INT_MAX) return false;
        ERR_clear_error();
        if (SSL_write(ssl_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size())) return true;
        // A record cut short must be finished with the same bytes before any other; the door does
        // not wait for that, so the connection ends.
        failed_ = true;
        return false;
    }

    void EndOfAnswers() override {
        Shutdown();
        socket().EndSending();
    }

    std::ptrdiff_t Write(const char* data, std::size_t size, int waitMs) override {
        if (!Usable()) return -1;
        const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        for (;;) {
            ERR_clear_error();
            const int n = SSL_write(ssl_, data, length);
            if (n > 0) return n;
            const int error = SSL_get_error(ssl_, n);
            if ((error == SSL_ERROR_WANT_WRITE && socket().WaitFor(host::Wait::Write, waitMs)) ||
                (error == SSL_ERROR_WANT_READ && socket().WaitFor(host::Wait::Read, waitMs))) {
                continue;  // again with the same bytes, as OpenSSL requires
            }
            failed_ = true;
            return -1;
        }
    }

    SSL* Tls() const override { return ssl_; }

private:
    bool Usable() const { return !failed_ && SSL_is_init_finished(ssl_); }

    // Why the handshake or the read stopped: waiting for the socket (-1), or the end (0).
    std::ptrdiff_t Stalled(int result) {
        switch (SSL_get_error(ssl_, result)) {
            case SSL_ERROR_WANT_READ:
                awaits_ = host::Wait::Read;
                return -1;
            case SSL_ERROR_WANT_WRITE:
                awaits_ = host::Wait::Write;
                return -1;
            case SSL_ERROR_ZERO_RETURN:  // the client's close_notify
                return 0;
            default:
                failed_ = true;
                return 0;
        }
    }

    // close_notify once, where the session stands: the client tells the end from a cut.
    void Shutdown() {
        if (shut_ || !Usable()) return;
        shut_ = true;
        ERR_clear_error();
        SSL_shutdown(ssl_);
    }

    SSL* ssl_;
    host::Wait awaits_ = host::Wait::Read;
    bool failed_ = false;
    bool shut_ = false;
};

}  // namespace

std::unique_ptr<Channel> TlsChannel(host::Socket socket, SSL_CTX* context) {
    return std::make_unique<TlsConnection>(std::move(socket), context);
}

}  // namespace tarvik::service
