#pragma once

#include <QPointer>
#include <QWidget>

#include "ZembDNS/ViewModel/VEZIzarevDesktop.hpp"

// The desktop of a running application: QFileDialog, the system clipboard,
// QDesktopServices; start at login stays the kit's XDG autostart entry.
class QtDesktop final : public VEZIzarevDesktop {
public:
    // Panels open over `parent` when it is still there.
    explicit QtDesktop(QWidget* parent = nullptr) : parent_(parent) {}

    // Where a panel opens: the folder of the last file chosen in this session while it
    // still exists, else the home folder; never the working folder the program was
    // started in. A save panel starts at the suggested name inside it.
    static std::filesystem::path startFolder(const std::optional<std::filesystem::path>& lastFolder);
    static std::filesystem::path startPath(const std::optional<std::filesystem::path>& lastFolder,
                                           const std::string& suggestedName);

    std::optional<std::filesystem::path> chooseSavePath(const FilePanel& panel) override;
    std::optional<std::filesystem::path> chooseOpenPath(const FilePanel& panel) override;
    void copyText(const std::string& text) override;
    void copySecretText(const std::string& text) override;
    bool open(const std::filesystem::path& path) override;

private:
    std::optional<std::filesystem::path> remembered(const QString& chosen);

    QPointer<QWidget> parent_;
    std::optional<std::filesystem::path> lastFolder_;
};
