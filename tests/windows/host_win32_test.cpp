// tarvikd's Windows host (tarvikd/host_win32.cpp), run under Wine by scripts/test-windows: the
// private folders and files and their access lists, the check of a file others may read, the
// small-file reader's refusals, file identities, port names, loopback addresses, random bytes and
// the stop request. Wine keeps a file's access list as its Unix mode (the owner, SYSTEM for the
// owner's bits, Everyone for the others'), so only what that mode can hold is checked here; the
// inheritance of a private folder's list is not.
//
// Prints one line per failed expectation and exits 1 when there was any.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tarvikd/host.h"

namespace host = tarvik::service::host;

#include "wine_check.h"

namespace {

using wine_check::Expect;
using wine_check::g_failures;
using wine_check::Utf8;

// Converts UTF-8 to UTF-16 with two calls, the first asking for the size including the terminator.
// The string is then trimmed at its first zero. If the size call fails, n is 0, the second call
// writes nothing and the result is empty.
std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

bool IsFolder(const std::string& path) {
    // Any failure to read attributes, a missing path included, counts as not a folder.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A new plain file (one there before is removed), made with the access list sddl when one is
// given: set at creation, as Wine keeps a list by the file's mode and cannot take bits away later.
bool PlainFile(const std::string& path, const std::string& content, const wchar_t* sddl = nullptr) {
    // The descriptor pointer stays null unless sddl converts, so the LocalFree below only frees a
    // converted descriptor.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (sddl && !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                      &attributes.lpSecurityDescriptor, nullptr)) {
        return false;
    }
    // PrivateFiles makes open-token twice; removing first lets CREATE_NEW make a fresh file
    // carrying the new list.
    DeleteFileW(Wide(path).c_str());
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, sddl ? &attributes : nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (attributes.lpSecurityDescriptor) LocalFree(attributes.lpSecurityDescriptor);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr);
    CloseHandle(file);
    return ok;
}

// This process's account as SDDL writes it (S-1-5-21-...).
std::wstring AccountSid() {
    HANDLE token = nullptr;
    std::wstring out;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
    unsigned char buffer[512];
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        out = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return out;
}

// Depth first: each folder's files and subfolders go before RemoveDirectoryW, which only removes
// an empty folder. Skipping . and .. keeps it from recursing into itself or its parent. Failures
// are ignored.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void StateFolder() {
    wchar_t data[MAX_PATH];
    // A return of MAX_PATH or more means the variable did not fit; 0 means it is not set.
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
    Expect(n > 0 && n < MAX_PATH, "%ProgramData% set");
    const std::string folder = host::DefaultStateFolder();
    Expect(folder == Utf8(data) + "\\tarvik", "the state folder %ProgramData%\\tarvik, got " + folder);
}

void Folders(const std::string& base) {
    const std::string state = base + "\\state\\\u017c\u00f3\u0142w";  // "żółw": UTF-8 all the way
    std::string error;
    // The state folder is two levels below base, so missing parents must be made too.
    Expect(host::MakePrivateFolders(state, &error), "the folders made, got " + error);
    Expect(IsFolder(base + "\\state") && IsFolder(state), "both folders there");
    // Calling again on existing folders succeeds, and a trailing forward slash is accepted.
    Expect(host::MakePrivateFolders(state + "/", &error), "made again, with a slash at the end: " + error);
    Expect(PlainFile(base + "\\a-file", "x"), "a plain file");
    error.clear();
    Expect(!host::MakePrivateFolders(base + "\\a-file\\below", &error), "no folder below a file");
    // The error must begin with 'cannot make' and the file's path, naming the component that
    // cannot hold a folder.
    Expect(error.rfind("cannot make " + base + "\\a-file", 0) == 0, "the error names the file, got " + error);
}

void PrivateFiles(const std::string& base) {
    const std::string token = base + "\\token";
    std::string why;
    // Made for a new file; CannotMake over an existing one, which keeps its first text.
    Expect(host::CreatePrivateFile(token, "secret\n", &why) == host::Creation::Made, "the token made: " + why);
    host::SmallFile read = host::ReadSmallFile(token);
    Expect(read.outcome == host::SmallFile::Read && read.text == "secret\n", "the token read back");
    Expect(!read.othersMayRead, "the token private");
    Expect(host::CreatePrivateFile(token, "other\n", &why) == host::Creation::CannotMake, "never over a token");
    Expect(host::ReadSmallFile(token).text == "secret\n", "the first token kept");

    // The same text in a file that Everyone may read: seen as not private, as a 0644 file is.
    const std::string open = base + "\\open-token";
    // Full access for administrators and SYSTEM, read for Everyone, protected from inheritance.
    Expect(PlainFile(open, "secret\n", L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;WD)"), "a file Everyone may read");
    read = host::ReadSmallFile(open);
    Expect(read.outcome == host::SmallFile::Read && read.othersMayRead, "Everyone's read right found");
    // Full access for SYSTEM and this process's account only.
    const std::wstring own = L"D:P(A;;FA;;;SY)(A;;FA;;;" + AccountSid() + L")";
    Expect(PlainFile(base + "\\own-token", "secret\n", own.c_str()), "a file of SYSTEM and this account");
    Expect(!host::ReadSmallFile(base + "\\own-token").othersMayRead, "SYSTEM and this account are no others");

    // Replaced whole: the new text, private again, no temporary left.
    Expect(PlainFile(open, "old\n", L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;WD)"), "an open marker");
    Expect(host::ReplacePrivateFile(open, "new\n", &why), "replaced: " + why);
    read = host::ReadSmallFile(open);
    Expect(read.text == "new\n" && !read.othersMayRead, "the new text, private");
    // A Missing outcome at the name with '.new' added means no file was left there after the
    // replace.
    Expect(host::ReadSmallFile(open + ".new").outcome == host::SmallFile::Missing, "no temporary left");
}

void SmallFileRefusals(const std::string& base) {
    struct Case {
        std::string path;
        host::SmallFile::Outcome outcome;
        const char* what;
    };
    // 4096 bytes is the largest file read: one byte more gives CannotRead rather than a cut text.
    Expect(PlainFile(base + "\\big", std::string(4097, 'x')), "a file of 4097 bytes");
    Expect(PlainFile(base + "\\full", std::string(4096, 'x')), "a file of 4096 bytes");
    const Case cases[] = {
        {base + "\\none", host::SmallFile::Missing, "a missing file"},
        {base + "\\no-folder\\none", host::SmallFile::Missing, "a file in a missing folder"},
        {base, host::SmallFile::CannotOpen, "a folder"},
        {"NUL", host::SmallFile::CannotOpen, "a device"},
        {base + "\\big", host::SmallFile::CannotRead, "more than 4096 bytes"},
        {base + "\\full", host::SmallFile::Read, "4096 bytes"},
    };
    for (const Case& c : cases) {
        const host::SmallFile file = host::ReadSmallFile(c.path);
        Expect(file.outcome == c.outcome, std::string(c.what) + ": outcome " + std::to_string(c.outcome) + ", got " +
                                              std::to_string(file.outcome) + " (" + file.why + ")");
    }
}

// An identity carries device, inode and size. Two files must differ in device or inode, and a
// rename keeps both, while the old name then yields none.
void Identities(const std::string& base) {
    Expect(PlainFile(base + "\\one", "12345") && PlainFile(base + "\\two", "1"), "two files");
    const auto one = host::IdentityOfFile(base + "\\one");
    const auto two = host::IdentityOfFile(base + "\\two");
    Expect(one && two && one->size == 5, "identities, size 5");
    if (one && two) Expect(one->inode != two->inode || one->device != two->device, "two files, two identities");
    MoveFileW(Wide(base + "\\one").c_str(), Wide(base + "\\renamed").c_str());
    const auto renamed = host::IdentityOfFile(base + "\\renamed");
    Expect(one && renamed && renamed->device == one->device && renamed->inode == one->inode, "the same file renamed");
    Expect(!host::IdentityOfFile(base + "\\one"), "nothing where it was");
}

void Devices(const std::string& base) {
    const std::string com1 = host::DeviceOfPath("COM1");
    Expect(com1.rfind("device ", 0) == 0, "COM1 is a device, got " + com1);
    Expect(host::DeviceOfPath("\\\\.\\COM1") == com1 && host::DeviceOfPath("com1") == com1,
           "COM1, \\\\.\\COM1 and com1 name one device");
    // Passes when COM2 differs from COM1 or is not a device at all, as a machine may have no
    // second port.
    Expect(host::DeviceOfPath("COM1") != host::DeviceOfPath("COM2") || host::DeviceOfPath("COM2").rfind("device ", 0) != 0,
           "COM2 is not COM1");
    Expect(host::DeviceOfPath(base + "\\nothing-here") == base + "\\nothing-here", "a path naming nothing is itself");
}

// Only literal addresses count: any 127.x.x.x and ::1. The IPv4-mapped form, a host name, an empty
// text and a trailing space are refused.
void Loopback() {
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"127.255.0.9", true},  {"::1", true},      {"128.0.0.1", false},
                          {"10.0.0.1", false}, {"::ffff:127.0.0.1", false}, {"localhost", false}, {"", false},
                          {"127.0.0.1 ", false}};
    for (const Case& c : cases) {
        Expect(host::IsLoopbackAddress(c.address) == c.loopback,
               std::string("'") + c.address + "' " + (c.loopback ? "is" : "is not") + " loopback");
    }
}

void Random() {
    unsigned char a[64] = {}, b[64] = {};
    Expect(host::RandomBytes(a, sizeof a) && host::RandomBytes(b, sizeof b), "random bytes");
    // Two equal 64-byte draws are vanishingly unlikely, so equality means the bytes were not
    // random; a zero-byte request must still succeed.
    Expect(std::memcmp(a, b, sizeof a) != 0, "two draws differ");
    Expect(host::RandomBytes(a, 0), "no bytes asked, none given");
    Expect(host::ProcessNumber() == static_cast<int64_t>(GetCurrentProcessId()), "the process number");
}

DWORD WINAPI WakeSoon(LPVOID) {
    // Sleeps 200 ms so the main thread is already waiting. Stop expects at least 150 ms, leaving
    // room for a coarse tick count.
    Sleep(200);
    host::WakeStopWaiter();
    return 0;
}

// A wake before the wait is kept for it; a wake from another thread ends a wait under way.
void Stop() {
    host::BlockStopRequests();
    // The wake comes before any wait, so the next wait must return at once because the wake is
    // kept.
    host::WakeStopWaiter();
    host::WaitForStopRequest();
    const ULONGLONG start = GetTickCount64();
    HANDLE waker = CreateThread(nullptr, 0, WakeSoon, nullptr, 0, nullptr);
    if (!waker) return Expect(false, "a thread");
    // No wake is pending now, so this wait must last until WakeSoon wakes it from the other
    // thread.
    host::WaitForStopRequest();
    WaitForSingleObject(waker, INFINITE);
    CloseHandle(waker);
    Expect(GetTickCount64() - start >= 150, "the wait lasted until the wake");
}

}  // namespace

int main() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) {
        std::printf("  no temporary folder\n");
        return 1;
    }
    // GetTempPathW's path ends with a backslash, so the name is appended directly. The process id
    // keeps concurrent runs apart.
    const std::string base = Utf8(temp) + "tarvik-host-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Wide(base).c_str(), nullptr);

    StateFolder();
    Folders(base);
    PrivateFiles(base);
    SmallFileRefusals(base);
    Identities(base);
    Devices(base);
    Loopback();
    Random();
    // Each check uses base or no folder at all, and RemoveTree deletes base only after the last
    // one.
    Stop();

    RemoveTree(Wide(base));
    // Flushes so the failure lines reach the output before the exit code is returned.
    std::fflush(stdout);
    return g_failures ? 1 : 0;
}
