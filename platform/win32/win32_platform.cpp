#include "platform/win32/win32_platform.h"

#include <winver.h>

#include <new>
#include <string>

#include "platform/win32/win32_serial_port.h"

namespace tarvik {
namespace {

// The last-error code left behind when the version block holds no fixed file information.
constexpr DWORD kNoFixedFileInfo = 1003;  // ERROR_CAN_NOT_COMPLETE

// Why CreateFileA could not open a port, in words a user understands.
std::string OpenFailureText(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "no such device";
        case ERROR_ACCESS_DENIED: return "access denied (another program may hold the port)";
        case ERROR_SHARING_VIOLATION: return "port busy (another program holds it)";
        default: return "system error " + std::to_string(error);
    }
}

}  // namespace

std::unique_ptr<SerialPort> Win32Platform::OpenSerial(const std::string& name) {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Trace("port " + name + " cannot be opened: " + OpenFailureText(GetLastError()));
        return nullptr;
    }
    std::unique_ptr<SerialPort> port(new (std::nothrow) Win32SerialPort(handle, name));
    if (!port) CloseHandle(handle);
    return port;
}

bool Win32Platform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                       uint32_t* type, uint8_t* data, uint32_t* size) {
    HKEY root = hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD valueType = REG_NONE;
    DWORD valueSize = *size;
    // A value larger than the buffer fails with ERROR_MORE_DATA and counts as absent.
    const LONG status = RegQueryValueExA(key, valueName.c_str(), nullptr, &valueType, data, &valueSize);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    *type = valueType;
    *size = valueSize;
    return true;
}

void Win32Platform::Trace(const std::string& line) { OutputDebugStringA(line.c_str()); }

void Win32Platform::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

// The module's path in full, in UTF-16: the ANSI call cuts a path at MAX_PATH and turns characters
// outside the ANSI code page into '?', and the version resource would then not be found.
wchar_t* Win32Platform::ModulePath() {
    for (DWORD capacity = 512; capacity <= kLongestPath; capacity *= 2) {
        auto* path = static_cast<wchar_t*>(Allocate(capacity * sizeof(wchar_t)));
        if (!path) return nullptr;
        const DWORD length = GetModuleFileNameW(module_, path, capacity);
        if (length > 0 && length < capacity) return path;
        Release(path);
        if (length == 0) return nullptr;
    }
    return nullptr;
}

bool Win32Platform::FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) {
    wchar_t* path = ModulePath();
    if (!path) return false;
    bool found = false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    void* block = size ? Allocate(size) : nullptr;
    if (block && GetFileVersionInfoW(path, 0, size, block)) {
        VS_FIXEDFILEINFO* info = nullptr;
        UINT infoSize = 0;
        if (VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &infoSize) && info) {
            *mostSignificant = info->dwFileVersionMS;
            *leastSignificant = info->dwFileVersionLS;
            found = true;
        } else {
            SetLastError(kNoFixedFileInfo);
        }
    }
    Release(block);
    Release(path);
    return found;
}

}  // namespace tarvik
