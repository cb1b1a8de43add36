// The HTTP/JSON API under /v1. Handlers only parse, check and enqueue; they never touch a port.
#pragma once

#include <httplib.h>

#include "print_service.h"

namespace tarvik::service {

// Sets the routes, the limits and the error documents on the server.
void InstallApi(httplib::Server& server, PrintService& service);

}  // namespace tarvik::service
