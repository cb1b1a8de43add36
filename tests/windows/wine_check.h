// What the programs run under Wine share: an expectation that fails is printed and counted, and
// main's exit status says whether any did.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace wine_check {

inline int g_failures = 0;

inline void Expect(bool ok, const std::string& what) {
    if (ok) return;
    ++g_failures;
    std::printf("  expected: %s\n", what.c_str());
}

inline std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace wine_check
