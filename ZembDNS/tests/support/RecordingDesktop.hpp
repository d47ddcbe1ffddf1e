#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ZembDNS/ViewModel/VEZIzarevDesktop.hpp"

// A desktop whose panels answer with the paths a test queued (nothing queued: the user
// cancels) and which records what the view model asked of it.
class RecordingDesktop final : public VEZIzarevDesktop {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<FilePanel> savePanels;
    std::vector<FilePanel> openPanels;
    std::vector<std::string> clipboard;
    std::vector<std::string> secretCopies;  // those of `clipboard` copied as secrets
    std::vector<std::filesystem::path> opened;
    // Start at login: whether the system takes a change, and what it holds.
    bool autostartWritable = true;
    bool autostartEnabled = false;

    std::optional<std::filesystem::path> chooseSavePath(const FilePanel& panel) override {
        savePanels.push_back(panel);
        return next();
    }
    std::optional<std::filesystem::path> chooseOpenPath(const FilePanel& panel) override {
        openPanels.push_back(panel);
        return next();
    }
    void copyText(const std::string& text) override { clipboard.push_back(text); }
    void copySecretText(const std::string& text) override {
        clipboard.push_back(text);
        secretCopies.push_back(text);
    }
    bool open(const std::filesystem::path& path) override {
        opened.push_back(path);
        return true;
    }
    bool launchAtLoginEnabled() override { return autostartEnabled; }
    bool setLaunchAtLogin(bool enabled) override {
        if (!autostartWritable)
            return false;
        autostartEnabled = enabled;
        return true;
    }

private:
    std::optional<std::filesystem::path> next() {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
