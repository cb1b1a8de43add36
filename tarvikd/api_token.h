// The bearer token that anything printing, opening the drawer or resolving a job must carry: made
// once from the system's random source, kept in a file only the service's user can read.
#pragma once

#include <string>

namespace tarvik::service {

// Reads the token from path, or makes it there (mode 0600) when the file does not exist yet;
// *made tells which. A file that other users may read, or that holds no token, is refused.
bool LoadOrMakeToken(const std::string& path, std::string* token, bool* made, std::string* error);

// Whether an Authorization header carries this token ("Bearer TOKEN"), compared in constant time.
bool BearerMatches(const std::string& header, const std::string& token);

}  // namespace tarvik::service
