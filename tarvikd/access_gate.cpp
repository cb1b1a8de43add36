// The door's rules, in the order they are asked.
#include "access_gate.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "api_description.h"
#include "api_token.h"
#include "ops_log.h"
#include "status_page.h"

namespace tarvik::service {
namespace {

// "host:port", "[v6]:port" or "host" -> host.
std::string HostOf(const std::string& hostHeader) {
    if (!hostHeader.empty() && hostHeader[0] == '[') {
        const std::size_t close = hostHeader.find(']');
        return close == std::string::npos ? hostHeader : hostHeader.substr(1, close - 1);
    }
    return hostHeader.substr(0, hostHeader.find(':'));
}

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

void Refuse(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    const nlohmann::json body = {{"error", {{"status", status}, {"code", code}, {"message", message}}}};
    res.status = status;
    res.set_content(body.dump() + "\n", "application/json");
}

}  // namespace

GateVerdict Judge(const GateSettings& settings, const httplib::Request& req, httplib::Response& res) {
    // A body announced over the limit goes on to the server's own refusal (413), which reads
    // nothing of it and calls no route: the client learns what is really wrong.
    if (settings.bodyLimit > 0 && req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > settings.bodyLimit) {
        return GateVerdict::Pass;
    }
    const std::string host = req.get_header_value("Host");
    // Bound to loopback, the service answers only to loopback names: a page whose own name was
    // made to point at 127.0.0.1 gets nothing.
    if (!settings.ops.allowRemote && !host.empty() && !IsLoopbackHost(HostOf(host))) return GateVerdict::BadHost;

    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        const std::string own = std::string(settings.https ? "https://" : "http://") + host;
        const auto& allowed = settings.ops.allowOrigins;
        const bool listed = std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
        if (!listed && origin != own) return GateVerdict::BadOrigin;
        if (listed) {
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
            res.set_header("Access-Control-Expose-Headers", "Location, Retry-After");
        }
    }
    if (req.method == "OPTIONS") return GateVerdict::Preflight;

    const bool read = req.method == "GET" || req.method == "HEAD";
    if (read && IsPagePath(req.path)) return GateVerdict::Pass;
    if (read && settings.ops.openReads && LoopbackPeer(req.remote_addr)) return GateVerdict::Pass;
    if (BearerMatches(req.get_header_value("Authorization"), settings.token)) return GateVerdict::Pass;
    return GateVerdict::NeedsToken;
}

void InstallGate(httplib::Server& server, const GateSettings& settings) {
    server.set_pre_routing_handler([settings](const httplib::Request& req, httplib::Response& res) {
        switch (Judge(settings, req, res)) {
            case GateVerdict::Pass:
                return httplib::Server::HandlerResponse::Unhandled;
            case GateVerdict::Preflight:
                res.status = 204;
                res.set_header("Allow", "GET, POST, OPTIONS");
                if (res.has_header("Access-Control-Allow-Origin")) {
                    res.set_header("Access-Control-Allow-Methods", "GET, POST");
                    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
                    res.set_header("Access-Control-Max-Age", "600");
                    // Chrome asks before a public page may reach a private address such as this one.
                    if (req.get_header_value("Access-Control-Request-Private-Network") == "true") {
                        res.set_header("Access-Control-Allow-Private-Network", "true");
                    }
                }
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
        return httplib::Server::HandlerResponse::Handled;
    });
}

}  // namespace tarvik::service
