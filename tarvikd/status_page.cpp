// Serving the page's files by exact name, and the tail of a paper roll.
#include "status_page.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace tarvik::service {
namespace {

constexpr std::streamoff kPaperTail = 64 * 1024;  // the end of the roll: the latest documents

void Serve(httplib::Response& res, const PageFile& file) {
    res.set_content(reinterpret_cast<const char*>(file.data), file.size, file.type);
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Everything the page uses comes from here: no other origin's script, frame or style.
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

// The file's name as a pattern that matches that name only.
std::string Literal(const std::string& path) {
    std::string pattern;
    for (char c : path) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace

void InstallStatusPage(httplib::Server& server, const std::map<std::string, std::string>& paperRolls) {
    for (const PageFile& file : PageFiles()) {
        // Each file is a route of its own, matched whole: a request naming anything else, with ".."
        // or without, finds no route and gets 404.
        server.Get(Literal(file.path), [&file](const httplib::Request&, httplib::Response& res) { Serve(res, file); });
        if (std::string(file.path) == "/index.html") {
            server.Get("/", [&file](const httplib::Request&, httplib::Response& res) { Serve(res, file); });
        }
    }
    server.Get(R"(/v1/printers/([^/]+)/paper)", [paperRolls](const httplib::Request& req, httplib::Response& res) {
        const auto found = paperRolls.find(req.matches[1]);
        if (found == paperRolls.end()) {
            res.status = 404;
            const nlohmann::json body = {{"error", {{"status", 404}, {"code", "no_paper_roll"},
                                                    {"message", "no virtual printer's paper roll is known for this printer"}}}};
            res.set_content(body.dump() + "\n", "application/json");
            return;
        }
        std::ifstream file(found->second, std::ios::binary | std::ios::ate);
        std::string text;
        if (file) {
            const std::streamoff size = file.tellg();
            const std::streamoff from = size > kPaperTail ? size - kPaperTail : 0;
            file.seekg(from);
            text.assign(static_cast<std::size_t>(size - from), '\0');
            file.read(&text[0], static_cast<std::streamsize>(text.size()));
            // Start at a whole line.
            if (from > 0) text.erase(0, text.find('\n') + 1);
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

}  // namespace tarvik::service
