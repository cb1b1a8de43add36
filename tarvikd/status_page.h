// The status page at "/": files compiled into the binary (no file system behind them, so no path
// in a request can reach anything else), and the virtual printers' paper rolls it shows.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <httplib.h>

namespace tarvik::service {

struct PageFile {
    const char* path;  // "/index.html"
    const char* type;
    const unsigned char* data;
    std::size_t size;
};

// Made at build time from tarvikd/web/.
const std::vector<PageFile>& PageFiles();

// GET / (index.html) and GET /NAME for each file; GET /v1/printers/{id}/paper for the printers
// whose virtual printer's journal file was given.
void InstallStatusPage(httplib::Server& server, const std::map<std::string, std::string>& paperRolls);

}  // namespace tarvik::service
