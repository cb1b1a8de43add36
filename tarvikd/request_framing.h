// Where one HTTP/1.1 request ends in the bytes a connection has sent so far, and whether its
// framing is taken: a body is announced by one Content-Length of digits or by chunked transfer
// coding, never both, and stays within the body limit as it arrives (chunked too); a request that
// carries a body without saying how long it is gets 411 at once instead of being read until the
// client closes. Knows nothing of any HTTP library: the door's rules only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::service {

struct FramingLimits {
    std::size_t bodyLimit = 65536;       // decoded body bytes
    std::size_t headLimit = 64 * 1024;   // request line and headers together
};

struct Framing {
    enum class State { Incomplete, Complete, Refused };
    State state = State::Incomplete;
    std::size_t length = 0;          // Complete: the request's bytes, body included
    bool headComplete = false;       // the request line and headers have arrived
    bool expectsContinue = false;    // the client waits for "100 Continue" before its body
    int status = 0;                  // Refused: the answer's status, code and message
    std::string code, message, field;
};

// Frames the request at the start of bytes (what has arrived so far).
Framing FrameRequest(std::string_view bytes, const FramingLimits& limits);

// True when text holds a control character a header value may not carry (C0 but HTAB, and DEL):
// a NUL would cut the value where the library reads it as a C string.
bool HoldsControlCharacter(std::string_view text);

// The JSON error document the door and the API answer with.
std::string ErrorDocument(int status, const std::string& code, const std::string& message,
                          const std::string& field = "");

}  // namespace tarvik::service
