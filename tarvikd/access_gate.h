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
    std::size_t bodyLimit = 0;  // the API's body limit: a longer body is refused with 413 first
};

// What the door decides for one request: go on to the routes, or answer here.
enum class GateVerdict { Pass, Preflight, BadHost, BadOrigin, NeedsToken };

// Decides (and sets the CORS headers on res when the origin is allowed); the reply for a verdict
// other than Pass is made by InstallGate's handler.
GateVerdict Judge(const GateSettings& settings, const httplib::Request& req, httplib::Response& res);

void InstallGate(httplib::Server& server, const GateSettings& settings);

}  // namespace tarvik::service
