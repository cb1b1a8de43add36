// The door every request passes before a route sees it: the Host a browser names (against DNS
// rebinding), the web origins allowed to call (CORS, with the private-network preflight answer),
// and the bearer token for whatever prints, opens the drawer, resolves a job or, unless reads are
// left open on loopback, reads.
#pragma once

#include <string>

#include <httplib.h>

#include "ops_config.h"

namespace tarvik::service {

struct GateSettings {
    OpsConfig ops;
    std::string token;
    bool https = false;
    std::size_t bodyLimit = 0;  // the API's body limit: a longer body is refused with 413
    // The connection door (connection_door.h) framed the request and bounded its body as it came;
    // without it (HTTPS) the library would read a chunked body unbounded, so none is taken.
    bool framedByDoor = false;
};

// What the door decides for one request: go on to the routes, or answer here.
enum class GateVerdict { Pass, Preflight, BadRequest, BadHost, BadOrigin, NeedsToken, TooLarge, LengthRequired };

struct GateDecision {
    GateVerdict verdict = GateVerdict::Pass;
    std::string message, field;  // BadRequest, TooLarge, LengthRequired
};

// Decides (and sets the CORS headers on res when the origin is allowed); the reply for a verdict
// other than Pass is made by InstallGate's handler. The Host, the origin and the token are asked
// before anything about the body: no framing walks around them.
GateDecision Judge(const GateSettings& settings, const httplib::Request& req, httplib::Response& res);

// A Host header's name when it is "name", "name:port", "[v6]" or "[v6]:port" and nothing else;
// false for anything more ("127.0.0.1:80@evil.example", "[::1]evil.example", "127.0.0.1:").
bool HostName(const std::string& hostHeader, std::string* name);

void InstallGate(httplib::Server& server, const GateSettings& settings);

}  // namespace tarvik::service
