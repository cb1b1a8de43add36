// The door's rules, in the order they are asked.
#include "access_gate.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "api_description.h"
#include "api_token.h"
#include "ops_log.h"
#include "request_framing.h"
#include "status_page.h"

namespace tarvik::service {
namespace {

bool LoopbackPeer(const std::string& address) {
    const std::string mapped = "::ffff:";
    if (address.rfind(mapped, 0) == 0) return IsLoopbackHost(address.substr(mapped.size()));
    return IsLoopbackHost(address);
}

// The status page's own files, the only paths open to all: everything else needs the token (or open
// reads), whatever a later route may match.
bool IsPagePath(const std::string& path) {
    if (path == "/" || path == kApiDescriptionPath) return true;  // the API's description: no data either
    for (const PageFile& file : PageFiles()) {
        if (path == file.path) return true;
    }
    return false;
}

// Sets the status and a JSON error document that names the offending field when one is given.
void Refuse(httplib::Response& res, int status, const std::string& code, const std::string& message,
            const std::string& field = "") {
    res.status = status;
    res.set_content(ErrorDocument(status, code, message, field), "application/json");
}

GateDecision Decided(GateVerdict verdict, const std::string& message = "", const std::string& field = "") {
    return GateDecision{verdict, message, field};
}

// Methods that must state Content-Length when the body is not chunked.
bool CarriesBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// At most five digits, so stoul cannot overflow; "" and "65536" are both refused.
bool IsPort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoul(text) <= 65535;
}

// The body's framing, once the request may go on otherwise. The connection door has already
// refused all of this for plain HTTP; it is asked again here for the library's own connections.
GateDecision JudgeFraming(const GateSettings& settings, const httplib::Request& req) {
    const bool coded = req.has_header("Transfer-Encoding");
    // A repeated Content-Length is refused even when both values agree.
    if (req.get_header_value_count("Content-Length") > 1) {
        return Decided(GateVerdict::BadRequest, "Content-Length: given twice", "Content-Length");
    }
    if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        if (coded) return Decided(GateVerdict::BadRequest, "a body framed by both Content-Length and Transfer-Encoding");
        // Only digits, so "+5", "-1" or " 5" are refused before stoull sees them.
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
            return Decided(GateVerdict::BadRequest, "Content-Length: must be a number of bytes", "Content-Length");
        }
        // More than 15 digits counts as too large without being parsed; 15 digits always fit in
        // stoull's range.
        if (length.size() > 15 || std::stoull(length) > settings.bodyLimit) {
            return Decided(GateVerdict::TooLarge, "the body is larger than the service takes (" +
                                                      std::to_string(settings.bodyLimit) + " bytes)");
        }
        return Decided(GateVerdict::Pass);
    }
    // A chunked body passes only where the connection door does the framing.
    if (coded && !settings.framedByDoor) {
        return Decided(GateVerdict::LengthRequired, "a body needs Content-Length here", "Content-Length");
    }
    // A POST without either header gets 411, while a GET without one passes.
    if (!coded && CarriesBody(req.method)) {
        return Decided(GateVerdict::LengthRequired, "a " + req.method + " needs Content-Length (0 when it has no body)",
                       "Content-Length");
    }
    return Decided(GateVerdict::Pass);
}

}  // namespace

// Splits Host into a name and an optional port. "[::1]:8080" gives "::1" and "localhost:8080"
// gives "localhost". An unbracketed "::1" gives an empty name and is refused.
bool HostName(const std::string& hostHeader, std::string* name) {
    std::string port;
    if (!hostHeader.empty() && hostHeader[0] == '[') {
        const std::size_t close = hostHeader.find(']');
        if (close == std::string::npos) return false;
        *name = hostHeader.substr(1, close - 1);
        if (close + 1 < hostHeader.size()) {
            // Anything after the bracket other than a colon and a valid port is refused.
            if (hostHeader[close + 1] != ':') return false;
            port = hostHeader.substr(close + 2);
            if (!IsPort(port)) return false;
        }
        // Inside brackets only hex digits, ':' and '.' are allowed.
        return !name->empty() && name->find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    }
    const std::size_t colon = hostHeader.find(':');
    *name = hostHeader.substr(0, colon);
    // The port is whatever follows the first colon, so "a:b:c" fails on "b:c".
    if (colon != std::string::npos && !IsPort(hostHeader.substr(colon + 1))) return false;
    // A registered name or an IPv4 address: letters, digits, '-' and '.', nothing else.
    return !name->empty() &&
           name->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
               std::string::npos;
}

// The rules are asked in a fixed order and the first failure decides: header values, Host,
// loopback name, Origin, preflight, token, framing. An OPTIONS request stops before the token and
// framing checks.
GateDecision Judge(const GateSettings& settings, const httplib::Request& req, httplib::Response& res) {
    // Every header value whole: the library hands a value out as a C string, cut at a NUL.
    for (const auto& [name, value] : req.headers) {
        // The refusal names the header whose value holds the control character.
        if (HoldsControlCharacter(value)) return Decided(GateVerdict::BadRequest, name + ": holds a control character", name);
    }
    if (req.get_header_value_count("Host") > 1) return Decided(GateVerdict::BadRequest, "Host: given twice", "Host");
    const std::string host = req.get_header_value("Host");
    std::string hostName;
    // A request without Host skips both the shape check and the loopback check below, since host
    // stays empty.
    if (req.has_header("Host") && !HostName(host, &hostName)) {
        return Decided(GateVerdict::BadRequest, "Host: must be a name or address with an optional port", "Host");
    }
    // Bound to loopback, the service answers only to loopback names: a page whose own name was
    // made to point at 127.0.0.1 gets nothing.
    if (!settings.ops.allowRemote && !host.empty() && !IsLoopbackHost(hostName)) return Decided(GateVerdict::BadHost);

    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        const std::string own = std::string(settings.https ? "https://" : "http://") + host;
        const auto& allowed = settings.ops.allowOrigins;
        const bool listed = std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
        // A same-origin request passes without any CORS headers; only a listed origin gets them.
        if (!listed && origin != own) return Decided(GateVerdict::BadOrigin);
        if (listed) {
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
            res.set_header("Access-Control-Expose-Headers", "Location, Retry-After");
        }
    }
    // Answered before the token check, since a preflight carries no Authorization header.
    if (req.method == "OPTIONS") return Decided(GateVerdict::Preflight);

    const bool read = req.method == "GET" || req.method == "HEAD";
    // Open means either a status page path read with GET or HEAD, or any GET or HEAD from a
    // loopback peer when openReads is set.
    const bool open = (read && IsPagePath(req.path)) || (read && settings.ops.openReads && LoopbackPeer(req.remote_addr));
    if (!open && !BearerMatches(req.get_header_value("Authorization"), settings.token)) {
        return Decided(GateVerdict::NeedsToken);
    }
    return JudgeFraming(settings, req);
}

void InstallGate(httplib::Server& server, const GateSettings& settings) {
    // The settings are captured by copy, so later changes to the caller's settings do not reach
    // the gate.
    server.set_pre_routing_handler([settings](const httplib::Request& req, httplib::Response& res) {
        const GateDecision decision = Judge(settings, req, res);
        switch (decision.verdict) {
            case GateVerdict::Pass:
                // Unhandled lets routing go on to the matched handler.
                return httplib::Server::HandlerResponse::Unhandled;
            case GateVerdict::Preflight:
                res.status = 204;
                // Allow is always set; the CORS method headers follow only when Judge already set
                // Access-Control-Allow-Origin, that is, for a listed origin.
                res.set_header("Allow", "GET, POST, OPTIONS");
                if (res.has_header("Access-Control-Allow-Origin")) {
                    res.set_header("Access-Control-Allow-Methods", "GET, POST");
                    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
                    // Browsers may reuse this preflight answer for 600 seconds.
                    res.set_header("Access-Control-Max-Age", "600");
                    // Chrome asks before a public page may reach a private address such as this one.
                    if (req.get_header_value("Access-Control-Request-Private-Network") == "true") {
                        res.set_header("Access-Control-Allow-Private-Network", "true");
                    }
                }
                break;
            case GateVerdict::BadRequest:
                Refuse(res, 400, "bad_request", decision.message, decision.field);
                // Bad requests, bad hosts, bad origins and missing tokens are logged; too-large
                // and length-required refusals are not.
                LogEvent(LogLevel::Warning, "refused " + req.method + " " + req.path + " from " + req.remote_addr + ": " +
                                                decision.message);
                break;
            case GateVerdict::TooLarge:
                Refuse(res, 413, "body_too_large", decision.message);
                break;
            case GateVerdict::LengthRequired:
                Refuse(res, 411, "length_required", decision.message, decision.field);
                break;
            case GateVerdict::BadHost:
                Refuse(res, 421, "bad_host", "this service answers to loopback names only");
                LogEvent(LogLevel::Warning, "refused " + req.method + " " + req.path + " from " + req.remote_addr +
                                                ": Host " + req.get_header_value("Host"));
                break;
            case GateVerdict::BadOrigin:
                Refuse(res, 403, "origin_not_allowed",
                       "the origin " + req.get_header_value("Origin") + " is not in allow_origins");
                LogEvent(LogLevel::Warning, "refused " + req.method + " " + req.path + " from origin " +
                                                req.get_header_value("Origin"));
                break;
            case GateVerdict::NeedsToken:
                res.set_header("WWW-Authenticate", "Bearer realm=\"tarvikd\"");
                Refuse(res, 401, "token_required",
                       "this request needs the header Authorization: Bearer TOKEN (the token file in the state folder)");
                LogEvent(LogLevel::Warning,
                         "refused " + req.method + " " + req.path + " from " + req.remote_addr + ": no valid token");
                break;
        }
        // Any verdict but Pass ends here with the response as set, and routing stops.
        return httplib::Server::HandlerResponse::Handled;
    });
}

}  // namespace tarvik::service
