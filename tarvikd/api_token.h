// The bearer token that anything printing, opening the drawer or resolving a job must carry: made
// once from the system's random source, kept in a file only the service's user can read.
#pragma once

#include <string>

namespace tarvik::service {

// Reads the token from path, or makes it there (mode 0600) when the file does not exist yet;
// *made tells which. A file that other users may read, or that holds no token, is refused.
bool LoadOrMakeToken(const std::string& path, std::string* token, bool* made, std::string* error);

// The token file this process loaded or made; empty before. The journal's marker lives beside
// it, so that a state folder wiped while the token was kept elsewhere is seen too.
std::string TokenFileInUse();

// The marker beside a token file: the identity of the journal the service has taken jobs into.
// Written at the first job; at start, a journal that is not the one it names stops the service.
std::string JournalMarkerPath(const std::string& tokenFile);
// The identity the marker names; empty with *missing when there is none. False when it cannot be read.
bool ReadJournalMarker(const std::string& path, std::string* identity, bool* missing, std::string* error);
// Writes the marker (mode 0600, synced, replacing it whole).
bool WriteJournalMarker(const std::string& path, const std::string& identity, std::string* error);

// Whether an Authorization header carries this token ("Bearer TOKEN"), compared in constant time.
bool BearerMatches(const std::string& header, const std::string& token);

}  // namespace tarvik::service
