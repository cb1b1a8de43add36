// tarvikd's host on Windows. Paths and texts are UTF-8 here and wide in the system's calls; the
// private folders and files carry an explicit, protected access list for Administrators and the
// account the service runs as, and nobody else.
#include "host.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik::service::host {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string Utf8(const wchar_t* text, int length = -1) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
    if (length < 0) out.resize(std::strlen(out.c_str()));
    return out;
}

// The system's text for an error code, without its line end.
std::string Reason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? Utf8(text, static_cast<int>(n)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    return out;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// The account this process runs as (a service's own account, or the user's).
std::vector<unsigned char> AccountSid() {
    HANDLE token = nullptr;
    std::vector<unsigned char> sid;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        PSID account = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        sid.resize(GetLengthSid(account));
        CopySid(static_cast<DWORD>(sid.size()), sid.data(), account);
    }
    CloseHandle(token);
    return sid;
}

std::vector<unsigned char> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

// A security descriptor whose protected access list lets in Administrators and this account only;
// on a folder, what is made inside takes the same list.
class PrivateSecurity {
public:
    explicit PrivateSecurity(bool folder) {
        account_ = AccountSid();
        administrators_ = WellKnownSid(WinBuiltinAdministratorsSid);
        if (account_.empty() || administrators_.empty()) return;
        const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
        acl_.resize(sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + account_.size() + administrators_.size());
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        ok_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
              AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, GENERIC_ALL, administrators_.data()) &&
              AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, GENERIC_ALL, account_.data()) &&
              InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
              SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    // Null when the list could not be made: the caller refuses to make the file then.
    SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

private:
    std::vector<unsigned char> account_;
    std::vector<unsigned char> administrators_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ok_ = false;
};

// Whether the open file's access list lets anyone read or write it beyond its owner, this
// account, Administrators and the system itself (the Windows form of group or other bits).
bool OthersMayUse(HANDLE file) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return true;  // unknown is not private
    }
    std::vector<unsigned char> account = AccountSid();
    std::vector<unsigned char> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
    std::vector<unsigned char> system = WellKnownSid(WinLocalSystemSid);
    const auto same = [](PSID sid, std::vector<unsigned char>& known) {
        return !known.empty() && EqualSid(sid, known.data());
    };
    const auto trusted = [&](PSID sid) {
        return (owner && EqualSid(sid, owner)) || same(sid, account) || same(sid, administrators) || same(sid, system);
    };
    const ACCESS_MASK use = GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | FILE_READ_DATA | FILE_WRITE_DATA |
                            FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;
    bool others = dacl == nullptr;  // no list at all lets everyone in
    for (DWORD i = 0; dacl && i < dacl->AceCount && !others; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            others = true;
            break;
        }
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & use) && !trusted(reinterpret_cast<PSID>(&allowed->SidStart))) others = true;
    }
    LocalFree(descriptor);
    return others;
}

bool WriteAll(HANDLE file, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        if (!WriteFile(file, content.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return FlushFileBuffers(file) != 0;
}

HANDLE StopEvent() {
    // Auto-reset: a stop asked before anyone waits is kept for the next wait, as a pending signal is.
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        SetEvent(StopEvent());
        return TRUE;
    default:
        // A user logging off is no reason for a service to stop.
        return FALSE;
    }
}

}  // namespace

// Windows has no signal a write to a gone peer raises; the console's stop requests (Ctrl+C, the
// window closed, the system shutting down) come on a thread of their own and are handed to the
// waiter.
void BlockStopRequests() {
    StopEvent();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForStopRequest() { WaitForSingleObject(StopEvent(), INFINITE); }

void WakeStopWaiter() { SetEvent(StopEvent()); }

std::string DefaultStateFolder() {
    wchar_t* data = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) == S_OK && data) folder = Utf8(data);
    CoTaskMemFree(data);
    if (folder.empty()) folder = "C:\\ProgramData";
    return folder + "\\tarvik";
}

bool MakePrivateFolders(const std::string& path, std::string* error) {
    PrivateSecurity security(true);
    if (!security.attributes()) {
        *error = "cannot make " + path + ": no access list for Administrators and this account";
        return false;
    }
    // The folders are made from the first one below the root: past "C:\", or past the server
    // and share of "\\server\share\".
    std::size_t start = 0;
    if (path.rfind("\\\\", 0) == 0) {
        const std::size_t server = path.find_first_of("\\/", 2);
        const std::size_t share = server == std::string::npos ? server : path.find_first_of("\\/", server + 1);
        start = share == std::string::npos ? path.size() + 1 : share + 1;
    }
    while (start <= path.size()) {
        std::size_t slash = path.find_first_of("\\/", start);
        if (slash == std::string::npos) slash = path.size();
        const std::string partial = path.substr(0, slash);
        const bool root = partial.empty() || partial.back() == ':' || slash == start;
        if (!root && !CreateDirectoryW(Wide(partial).c_str(), security.attributes())) {
            const DWORD code = GetLastError();
            const DWORD attributes = GetFileAttributesW(Wide(partial).c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                *error = "cannot make " + partial + ": " + Reason(code);
                return false;
            }
        }
        start = slash + 1;
    }
    return true;
}

SmallFile ReadSmallFile(const std::string& path) {
    SmallFile file;
    // The link itself, not what it names, is opened; only a file on a disk is read (a pipe or a
    // device is never waited on).
    Handle handle(CreateFileW(Wide(path).c_str(), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.ok()) {
        const DWORD code = GetLastError();
        file.outcome = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? SmallFile::Missing
                                                                                     : SmallFile::CannotOpen;
        file.why = Reason(code);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        file.why = "not a regular file";
        return file;  // CannotOpen
    }
    bool read = true;
    char buffer[256];
    while (read) {
        DWORD n = 0;
        if (!ReadFile(handle.h, buffer, sizeof buffer, &n, nullptr)) {
            read = false;
            break;
        }
        if (n == 0) break;
        file.text.append(buffer, n);
        if (file.text.size() > 4096) read = false;
    }
    file.outcome = read ? SmallFile::Read : SmallFile::CannotRead;
    file.othersMayRead = OthersMayUse(handle.h);
    return file;
}

Creation CreatePrivateFile(const std::string& path, const std::string& content, std::string* why) {
    PrivateSecurity security(false);
    if (!security.attributes()) {
        *why = "no access list for Administrators and this account";
        return Creation::CannotMake;
    }
    const std::wstring name = Wide(path);
    Handle handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.ok()) {
        *why = Reason(GetLastError());
        return Creation::CannotMake;
    }
    if (!WriteAll(handle.h, content)) {
        *why = Reason(GetLastError());
        CloseHandle(handle.h);
        handle.h = INVALID_HANDLE_VALUE;
        DeleteFileW(name.c_str());
        return Creation::CannotWrite;
    }
    return Creation::Made;
}

bool ReplacePrivateFile(const std::string& path, const std::string& content, std::string* why) {
    PrivateSecurity security(false);
    if (!security.attributes()) {
        *why = "no access list for Administrators and this account";
        return false;
    }
    const std::wstring name = Wide(path);
    const std::wstring temporary = Wide(path + ".new");
    // A leftover is removed first: a file created over one that exists keeps that one's list.
    DeleteFileW(temporary.c_str());
    bool written = false;
    {
        Handle handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        written = handle.ok() && WriteAll(handle.h, content);
        if (!written) *why = Reason(GetLastError());
    }
    if (written && !MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *why = Reason(GetLastError());
        written = false;
    }
    if (!written) DeleteFileW(temporary.c_str());
    return written;
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
    Handle handle(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.ok() || !GetFileInformationByHandle(handle.h, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow)};
}

std::string DeviceOfPath(const std::string& path) {
    // A port is a DOS device name (COM1, \\.\COM1, com1): the system names the device behind it.
    std::string name = path;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos) {
        wchar_t target[1024];
        if (QueryDosDeviceW(Wide(name).c_str(), target, sizeof target / sizeof target[0])) {
            return "device " + Utf8(target);
        }
    }
    Handle handle(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.ok()) return path;
    wchar_t resolved[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(handle.h, resolved, sizeof resolved / sizeof resolved[0], 0);
    if (n == 0 || n >= sizeof resolved / sizeof resolved[0]) return path;
    return Utf8(resolved);
}

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

void WriteLogLine(const std::string& line) {
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
}

bool RandomBytes(unsigned char* out, std::size_t length) {
    while (length > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(length, 1u << 20));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        out += chunk;
        length -= chunk;
    }
    return true;
}

int64_t ProcessNumber() { return static_cast<int64_t>(GetCurrentProcessId()); }

}  // namespace tarvik::service::host
