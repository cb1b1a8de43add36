// Puts LC_NUMERIC in a locale with a decimal comma, as a host program may do, and back to "C"
// afterwards: the driver's amounts must not notice.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tarvik::testing {

// An installed Polish or German locale serves; without one, a locale that only defines the numbers
// is made with localedef in a temporary folder (a few milliseconds).
class CommaLocale {
public:
    CommaLocale() = default;
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        if (!folder_.empty()) {
            unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // False when no locale with a decimal comma can be had on this machine.
    bool Enter() {
        for (const char* name : {"pl_PL.UTF-8", "pl_PL.utf8", "pl_PL", "de_DE.UTF-8", "de_DE.utf8"}) {
            if (Switch(name)) return true;
        }
        return MakeOwnLocale() && Switch("xx_XX");
    }

private:
    static bool Switch(const char* name) {
        if (std::setlocale(LC_NUMERIC, name) == nullptr) return false;
        if (std::string(std::localeconv()->decimal_point) == ",") return true;
        std::setlocale(LC_NUMERIC, "C");
        return false;
    }

    bool MakeOwnLocale() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-locale-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        folder_ = pattern;
        std::ofstream(folder_ / "comma.def") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\n"
                                                "END LC_NUMERIC\n";
        // localedef warns about the categories left out and exits with 1; the numbers are there.
        std::string command = "localedef -c -f ANSI_X3.4-1968 -i '" + (folder_ / "comma.def").string() + "' '" +
                              (folder_ / "xx_XX").string() + "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        (void)status;
        if (!std::filesystem::exists(folder_ / "xx_XX" / "LC_NUMERIC")) return false;
        return setenv("LOCPATH", folder_.c_str(), 1) == 0;
    }

    std::filesystem::path folder_;
};

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        if (!locale_.Enter()) GTEST_SKIP() << "no locale with a decimal comma could be installed or made";
    }

private:
    CommaLocale locale_;
};

}  // namespace tarvik::testing
