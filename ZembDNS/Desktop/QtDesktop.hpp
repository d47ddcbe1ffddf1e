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

    std::optional<std::filesystem::path> chooseSavePath(const FilePanel& panel) override;
    std::optional<std::filesystem::path> chooseOpenPath(const FilePanel& panel) override;
    void copyText(const std::string& text) override;
    void copySecretText(const std::string& text) override;
    bool open(const std::filesystem::path& path) override;

private:
    QPointer<QWidget> parent_;
};
