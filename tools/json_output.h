// The tool's JSON documents as text safe on a terminal: the library escapes C0 controls inside
// strings; this also escapes DEL and the C1 controls (U+0080 to U+009F), and replaces bytes that are
// not UTF-8, so that no text of a receipt can act on the terminal a script's output reaches.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tarvik::cli {

std::string JsonText(const nlohmann::json& document);

}  // namespace tarvik::cli
