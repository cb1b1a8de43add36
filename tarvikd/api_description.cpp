// Serving the API's description as it was written.
#include "api_description.h"

namespace tarvik::service {

void InstallApiDescription(httplib::Server& server) {
    const PageFile& file = ApiDescriptionFiles().at(0);
    server.Get(kApiDescriptionPath, [&file](const httplib::Request&, httplib::Response& res) {
        res.set_content(reinterpret_cast<const char*>(file.data), file.size, file.type);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
    });
}

}  // namespace tarvik::service
