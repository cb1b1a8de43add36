// The API's OpenAPI description, tarvikd/openapi.json, compiled into the binary and served at
// GET /v1/openapi.json. Like the status page's files it holds no data, so it needs no token.
#pragma once

#include <string>
#include <vector>

#include <httplib.h>

#include "status_page.h"

namespace tarvik::service {

constexpr const char* kApiDescriptionPath = "/v1/openapi.json";

// Made at build time from tarvikd/openapi.json by web/embed.cmake: the one file.
const std::vector<PageFile>& ApiDescriptionFiles();

void InstallApiDescription(httplib::Server& server);

}  // namespace tarvik::service
