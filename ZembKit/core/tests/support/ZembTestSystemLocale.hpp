#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets the four locale variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) for one scope,
// unsetting those not given, and restores them afterwards. Header-only: every layer's
// tests use it.
class ZembTestSystemLocale {
public:
    using Variables = std::map<std::string, std::optional<std::string>>;

    explicit ZembTestSystemLocale(Variables values) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            const auto value = values[name];
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ZembTestSystemLocale() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ZembTestSystemLocale(const ZembTestSystemLocale&) = delete;
    ZembTestSystemLocale& operator=(const ZembTestSystemLocale&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
