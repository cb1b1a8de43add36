// The framing rules, read from the raw bytes before any route can see the request.
#include "request_framing.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarvik::service {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kMostChunkLine = 1024;  // a chunk's size and its extensions

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

Framing Refused(int status, const std::string& code, const std::string& message, const std::string& field = "") {
    Framing framing;
    framing.state = Framing::State::Refused;
    framing.status = status;
    framing.code = code;
    framing.message = message;
    framing.field = field;
    return framing;
}

Framing TooLarge(const FramingLimits& limits) {
    return Refused(413, "body_too_large",
                   "the body is larger than the service takes (" + std::to_string(limits.bodyLimit) + " bytes)");
}

Framing ControlInChunkLine() { return Refused(400, "bad_chunk", "a chunk's size line holds a control character"); }

// The methods whose body the HTTP library reads whatever the headers say.
bool CarriesBody(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

// A line that has not ended yet holds a control character already (its last byte may be the CR of
// its CRLF): refused now rather than when the rest arrives.
bool UnendedLineHoldsControl(std::string_view tail) {
    if (!tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
    return HoldsControlCharacter(tail);
}

// A header or trailer line's form, NAME: VALUE with no control character; empty when taken, else
// what the refusal says.
std::string_view HeaderLineFault(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (line.empty() || line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos) {
        return "is not NAME: VALUE";
    }
    if (HoldsControlCharacter(line)) return "holds a control character";
    return {};
}

// A chunked body from bodyStart: where it ends, or Incomplete, or why it is refused.
Framing FrameChunked(std::string_view bytes, std::size_t bodyStart, const FramingLimits& limits) {
    std::size_t at = bodyStart;
    std::size_t decoded = 0;
    for (;;) {
        const std::size_t lineEnd = bytes.find(kLineEnd, at);
        if (lineEnd == std::string_view::npos) {
            if (bytes.size() - at > kMostChunkLine) return Refused(400, "bad_chunk", "a chunk's size line is too long");
            if (UnendedLineHoldsControl(bytes.substr(at))) return ControlInChunkLine();
            return Framing{};
        }
        if (lineEnd - at > kMostChunkLine) return Refused(400, "bad_chunk", "a chunk's size line is too long");
        const std::string_view line = bytes.substr(at, lineEnd - at);
        // The HTTP library ends a line at a bare LF: a size line holding one would frame a body
        // other than the one bounded here. Extensions are otherwise passed over unread.
        if (HoldsControlCharacter(line)) return ControlInChunkLine();
        const std::string_view digits = Trimmed(line.substr(0, line.find(';')));
        if (digits.empty() || digits.size() > 15) {
            return digits.empty() ? Refused(400, "bad_chunk", "a chunk's size is not a hexadecimal number")
                                  : TooLarge(limits);
        }
        std::size_t size = 0;
        for (const char c : digits) {
            const char l = Lower(c);
            if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) {
                return Refused(400, "bad_chunk", "a chunk's size is not a hexadecimal number");
            }
            size = size * 16 + static_cast<std::size_t>(l <= '9' ? l - '0' : l - 'a' + 10);
        }
        at = lineEnd + kLineEnd.size();
        if (size == 0) break;
        // Refused as soon as the size is known: the chunk itself is never waited for.
        if (size > limits.bodyLimit - decoded) return TooLarge(limits);
        decoded += size;
        if (bytes.size() < at + size + kLineEnd.size()) return Framing{};
        if (bytes.substr(at + size, kLineEnd.size()) != kLineEnd) {
            return Refused(400, "bad_chunk", "a chunk does not end where its size says");
        }
        at += size + kLineEnd.size();
    }
    // Trailer lines, up to the empty line; bounded like the head and checked as header lines are,
    // so that the library reads the same lines as the door.
    for (;;) {
        const std::size_t lineEnd = bytes.find(kLineEnd, at);
        if (lineEnd == std::string_view::npos) {
            if (bytes.size() - bodyStart > limits.bodyLimit + limits.headLimit) return TooLarge(limits);
            if (UnendedLineHoldsControl(bytes.substr(at))) {
                return Refused(400, "bad_chunk", "a trailer line holds a control character");
            }
            return Framing{};
        }
        const bool last = lineEnd == at;
        if (const std::string_view fault = HeaderLineFault(bytes.substr(at, lineEnd - at)); !last && !fault.empty()) {
            return Refused(400, "bad_chunk", "a trailer line " + std::string(fault));
        }
        at = lineEnd + kLineEnd.size();
        if (at - bodyStart > limits.bodyLimit + limits.headLimit) return TooLarge(limits);
        if (last) break;
    }
    Framing framing;
    framing.state = Framing::State::Complete;
    framing.headComplete = true;
    framing.length = at;
    return framing;
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
    }
    return false;
}

std::string ErrorDocument(int status, const std::string& code, const std::string& message, const std::string& field) {
    nlohmann::json error = {{"status", status}, {"code", code}, {"message", message}};
    if (!field.empty()) error["field"] = field;
    // Replaced, not refused: a message may quote what a client sent.
    return nlohmann::json{{"error", error}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Framing FrameRequest(std::string_view bytes, const FramingLimits& limits) {
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        if (bytes.size() > limits.headLimit) {
            return Refused(431, "head_too_large", "the request line and headers are larger than the service takes");
        }
        return Framing{};
    }
    if (headEnd + 4 > limits.headLimit) {
        return Refused(431, "head_too_large", "the request line and headers are larger than the service takes");
    }
    const std::string_view head = bytes.substr(0, headEnd);
    const std::size_t firstEnd = head.find(kLineEnd);
    const std::string_view requestLine = head.substr(0, firstEnd);
    const std::string_view method = requestLine.substr(0, requestLine.find(' '));

    int lengths = 0, codings = 0;
    std::string_view length, coding;
    bool expectsContinue = false;
    for (std::size_t at = firstEnd; at != std::string_view::npos && at < head.size();) {
        at += kLineEnd.size();
        const std::size_t end = std::min(head.find(kLineEnd, at), head.size());
        const std::string_view line = head.substr(at, end - at);
        at = end;
        const std::size_t colon = line.find(':');
        if (line.empty() || line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos) {
            return Refused(400, "bad_request", "a header line is not NAME: VALUE");
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (HoldsControlCharacter(line)) {
            return Refused(400, "bad_header", std::string(name) + ": holds a control character", std::string(name));
        }
        if (SameName(name, "Content-Length")) {
            ++lengths;
            length = value;
        } else if (SameName(name, "Transfer-Encoding")) {
            ++codings;
            coding = value;
        } else if (SameName(name, "Expect")) {
            expectsContinue = SameName(value, "100-continue");
        }
    }

    Framing framing;
    framing.headComplete = true;
    framing.expectsContinue = expectsContinue;
    const std::size_t bodyStart = headEnd + 4;
    if (codings > 0) {
        // Both ways of framing at once is how requests are smuggled past a proxy: refused.
        if (lengths > 0) return Refused(400, "bad_framing", "a body framed by both Content-Length and Transfer-Encoding");
        if (codings > 1 || !SameName(coding, "chunked")) {
            return Refused(501, "unsupported_coding", "Transfer-Encoding: only chunked is taken", "Transfer-Encoding");
        }
        Framing chunked = FrameChunked(bytes, bodyStart, limits);
        chunked.headComplete = true;
        chunked.expectsContinue = expectsContinue;
        return chunked;
    }
    std::size_t bodyLength = 0;
    if (lengths > 0) {
        if (lengths > 1) return Refused(400, "bad_framing", "Content-Length: given twice", "Content-Length");
        if (length.empty() || length.find_first_not_of("0123456789") != std::string_view::npos) {
            return Refused(400, "bad_framing", "Content-Length: must be a number of bytes", "Content-Length");
        }
        if (length.size() > 15) return TooLarge(limits);
        for (const char c : length) bodyLength = bodyLength * 10 + static_cast<std::size_t>(c - '0');
        if (bodyLength > limits.bodyLimit) return TooLarge(limits);
    } else if (CarriesBody(method)) {
        return Refused(411, "length_required",
                       "a " + std::string(method) + " needs Content-Length (0 when it has no body)", "Content-Length");
    }
    if (bytes.size() - bodyStart < bodyLength) return framing;
    framing.state = Framing::State::Complete;
    framing.length = bodyStart + bodyLength;
    return framing;
}

}  // namespace tarvik::service
