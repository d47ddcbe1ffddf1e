#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the view model's actions ask of the desktop: file panels, the clipboard, opening
// a file or folder with its default program, and start at login. The application hands
// in the Qt one (QtDesktop); without it nothing is shown, every panel counts as
// cancelled and start at login is the kit's XDG autostart entry.
class VEZIzarevDesktop {
public:
    struct FilePanel {
        std::string title;           // empty: the platform's default
        std::string suggestedName;   // save panels only
        // Name filters as Qt writes them, e.g. "CSV (*.csv)".
        std::vector<std::string> nameFilters;
    };

    virtual ~VEZIzarevDesktop() = default;

    // The chosen path; nothing when the user cancelled. Modal.
    virtual std::optional<std::filesystem::path> chooseSavePath(const FilePanel& panel);
    virtual std::optional<std::filesystem::path> chooseOpenPath(const FilePanel& panel);
    // Replaces the clipboard's content with plain text.
    virtual void copyText(const std::string& text);
    // The same, marked as a secret for clipboard managers (KDE's and others'
    // "x-kde-passwordManagerHint: secret"), so no history keeps it.
    virtual void copySecretText(const std::string& text);
    // Hands a file or folder to its default program; false when none took it.
    virtual bool open(const std::filesystem::path& path);

    virtual bool launchAtLoginEnabled();
    // False when the autostart entry could not be written or removed.
    virtual bool setLaunchAtLogin(bool enabled);
};
