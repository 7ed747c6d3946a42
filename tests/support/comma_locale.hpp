#pragma once
// The process under a comma-decimal locale, as a desktop session in German would run it (the GTK
// start-up takes the locale from the environment): de_DE.UTF-8 is made with localedef in a
// temporary folder and set for the whole process; the "C" locale comes back at the end.
#include <clocale>
#include <cstdlib>
#include <string>

#include "support/temp_dir.hpp"

namespace testing_support {

class CommaLocale {
public:
    CommaLocale() {
        const std::string made = (dir_ / "de_DE.UTF-8").string();
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            why_ = "localedef could not make de_DE.UTF-8 (is Debian's locales package installed?)";
            return;
        }
        ::setenv("LOCPATH", dir_.path().c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            why_ = "the made de_DE.UTF-8 locale could not be set";
            return;
        }
        if (std::string(std::localeconv()->decimal_point) != ",") {
            why_ = "de_DE.UTF-8 does not write decimals with a comma here";
            return;
        }
        active_ = true;
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }
    const std::string& why() const { return why_; }

private:
    TempDir dir_;
    bool active_ = false;
    std::string why_;
};

}  // namespace testing_support

// Skips the test with the reason when the locale cannot be made on this machine.
#define REQUIRE_COMMA_LOCALE(locale) \
    if (!(locale).active()) GTEST_SKIP() << (locale).why()
