// The token file: 32 random bytes as 64 hex digits and a newline.
#include "api_token.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"

namespace tarvik::service {
namespace {

// Turns 32 bytes from the system's random source into 64 lowercase hex digits, high nibble first,
// so a byte 0xA3 gives "a3". When the source fails, *token is left as it was and only *error is
// set.
bool RandomHex(std::string* token, std::string* error) {
    unsigned char bytes[32];
    if (!host::RandomBytes(bytes, sizeof bytes)) {
        *error = "cannot read the system's random source for the API token";
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    token->clear();
    for (unsigned char b : bytes) {
        token->push_back(digits[b >> 4]);
        token->push_back(digits[b & 15]);
    }
    return true;
}

// A function-local static, so the path lasts for the whole process. Only the two successful
// returns of LoadOrMakeToken set it, and TokenFileInUse hands out a copy.
std::string& TokenFile() {
    static std::string path;
    return path;
}

}  // namespace

std::string TokenFileInUse() { return TokenFile(); }

std::string JournalMarkerPath(const std::string& tokenFile) { return tokenFile + ".journal"; }

// A missing file is a success, with *missing set and an empty identity. Otherwise trailing
// newlines, carriage returns and spaces are cut, and what is left must be "journal " and at least
// one more character: "journal j7\r\n" gives "j7", while "journal \n" is refused.
bool ReadJournalMarker(const std::string& path, std::string* identity, bool* missing, std::string* error) {
    identity->clear();
    *missing = false;
    host::SmallFile file = host::ReadSmallFile(path);
    if (file.outcome == host::SmallFile::Missing) {
        *missing = true;
        return true;
    }
    const bool read = file.outcome == host::SmallFile::Read;
    std::string& text = file.text;
    const std::string prefix = "journal ";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (!read || text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size()) {
        *error = "cannot read the journal marker " + path +
                 (read ? ": it names no journal" : file.why.empty() ? "" : ": " + file.why);
        return false;
    }
    *identity = text.substr(prefix.size());
    return true;
}

bool WriteJournalMarker(const std::string& path, const std::string& identity, std::string* error) {
    std::string why;
    if (!host::ReplacePrivateFile(path, "journal " + identity + "\n", &why)) {
        *error = "cannot write the journal marker " + path + ": " + why;
        return false;
    }
    return true;
}

// A missing file gets a fresh token, and *made and the recorded path are set only once the file
// was made. An existing file is refused, in this order, when it cannot be opened, cannot be read,
// may be read by others, or holds no usable token.
bool LoadOrMakeToken(const std::string& path, std::string* token, bool* made, std::string* error) {
    *made = false;
    host::SmallFile file = host::ReadSmallFile(path);
    if (file.outcome == host::SmallFile::Missing) {
        if (!RandomHex(token, error)) return false;
        std::string why;
        switch (host::CreatePrivateFile(path, *token + "\n", &why)) {
            case host::Creation::CannotMake:
                *error = "cannot make the token file " + path + ": " + why;
                return false;
            case host::Creation::CannotWrite:
                *error = "cannot write the token file " + path;
                return false;
            case host::Creation::Made: break;
        }
        *made = true;
        TokenFile() = path;
        return true;
    }
    if (file.outcome == host::SmallFile::CannotOpen) {
        *error = "cannot read the token file " + path + ": " + file.why;
        return false;
    }
    if (file.outcome != host::SmallFile::Read) {
        *error = "cannot read the token file " + path;
        return false;
    }
    if (file.othersMayRead) {
        *error = "the token file " + path + " may be read by other users: chmod 600 it";
        return false;
    }
    std::string& text = file.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // After the trailing cut, the token must be 32 characters or more with no space, tab or line
    // break inside. Any other characters pass, so a token written by hand need not be hex.
    if (text.size() < 32 || text.find_first_of(" \t\r\n") != std::string::npos) {
        *error = "the token file " + path + " holds no token (32 characters or more on one line)";
        return false;
    }
    *token = text;
    TokenFile() = path;
    return true;
}

// An empty token never matches. The length and the case-sensitive "Bearer " prefix are checked
// first; then every byte is XORed and ORed in with no early exit. For "Bearer abd" against "abc"
// this leaves 0x07.
bool BearerMatches(const std::string& header, const std::string& token) {
    const std::string scheme = "Bearer ";
    if (token.empty() || header.size() != scheme.size() + token.size() || header.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(header[scheme.size() + i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace tarvik::service
