#include "platform/network_port.h"

namespace tarvik {
namespace {

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;
constexpr char kScheme[] = "tcp://";
// sizeof counts the terminating NUL, so this is 6.
constexpr std::size_t kSchemeLength = sizeof kScheme - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '.' || c == '_';
}

// Inside the brackets: hex digits, colons and dots (an IPv4 tail), and a zone after '%'.
bool IsBracketedCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.' || c == '%' ||
           IsNameCharacter(c);
}

}  // namespace

bool IsTcpPortName(const std::string& name) {
    if (name.size() < kSchemeLength) return false;
    for (std::size_t i = 0; i < kSchemeLength; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

bool ParseTcpEndpoint(const std::string& name, TcpEndpoint* endpoint) {
    if (!IsTcpPortName(name)) return false;
    const std::string rest = name.substr(kSchemeLength);
    std::string host;
    std::size_t at = 0;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        // close == 1 means empty brackets.
        if (close == std::string::npos || close == 1) return false;
        host = rest.substr(1, close - 1);
        if (host.find(':') == std::string::npos) return false;  // brackets hold an IPv6 address only
        for (char c : host) {
            if (!IsBracketedCharacter(c)) return false;
        }
        at = close + 1;
    } else {
        const std::size_t colon = rest.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        host = rest.substr(0, colon);
        for (char c : host) {
            if (!IsNameCharacter(c)) return false;
        }
        at = colon;
    }
    if (at >= rest.size() || rest[at] != ':') return false;
    const std::string port = rest.substr(at + 1);
    // At most five digits keep the number at or below 99999, so the sum cannot overflow. Leading
    // zeros pass and are dropped: "09100" becomes "9100".
    if (port.empty() || port.size() > 5) return false;
    uint32_t number = 0;
    for (char c : port) {
        if (!IsDigit(c)) return false;
        number = number * 10 + uint32_t(c - '0');
    }
    if (number == 0 || number > 65535) return false;
    // Nothing is written to *endpoint on any failing path.
    endpoint->host = host;
    endpoint->port = std::to_string(number);
    return true;
}

std::optional<uint64_t> ReadWaitMs(const CommTimeouts& t) {
    // Interval MAXDWORD with both totals 0 means a read returns at once.
    if (t.readInterval == kMaxDword && t.readTotalMultiplier == 0 && t.readTotalConstant == 0) {
        return 0;  // return at once with what is there
    }
    if (t.readInterval == kMaxDword && t.readTotalMultiplier == kMaxDword && t.readTotalConstant != 0 &&
        t.readTotalConstant != kMaxDword) {
        return t.readTotalConstant;  // wait for the first byte at most the constant
    }
    if (t.readTotalMultiplier == 0 && t.readTotalConstant == 0) return std::nullopt;
    // A one-byte read counts the multiplier once: 10 and 500 give 510. Widening to 64 bits keeps
    // MAXDWORD plus MAXDWORD from wrapping.
    return uint64_t(t.readTotalMultiplier) + t.readTotalConstant;
}

std::optional<uint64_t> WriteWaitMs(const CommTimeouts& t, uint32_t length) {
    if (t.writeTotalMultiplier == 0 && t.writeTotalConstant == 0) return std::nullopt;
    // Example: multiplier 2, length 100 and constant 1000 give 1200. The largest possible result,
    // (2^32 − 1)² + 2^32 − 1, still fits in 64 bits.
    return uint64_t(t.writeTotalMultiplier) * length + t.writeTotalConstant;
}

}  // namespace tarvik
