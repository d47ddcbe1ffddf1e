#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A fresh folder that stands in for the user's home and XDG folders for the life of
// the object, so tests never touch the real ones. Header-only: every layer's tests use it.
class ZembTemporaryHome {
public:
    ZembTemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zemb-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        root_ = ::mkdtemp(name.data());
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(variable);
            saved_[variable] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
    }
    ~ZembTemporaryHome() {
        for (const auto& [variable, value] : saved_) {
            if (value) {
                ::setenv(variable.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(variable.c_str());
            }
        }
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    ZembTemporaryHome(const ZembTemporaryHome&) = delete;
    ZembTemporaryHome& operator=(const ZembTemporaryHome&) = delete;

    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};
