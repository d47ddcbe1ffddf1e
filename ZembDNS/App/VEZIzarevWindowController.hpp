#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>
#include <string>

class VEZIzarevViewModel;
class ZembDNSCommands;

// Owns the studio window, built at its first opening and kept (closing only hides it).
// The window's frame is saved in the program's settings under frameAutosaveName and
// restored at the next build. The window takes the program's command shortcuts, so they
// work while it has focus.
class VEZIzarevWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr char frameAutosaveName[] = "ruv.idazezodu.zembdns.studioWindow";
    static constexpr int widenedWidth = 1140;

    VEZIzarevWindowController(VEZIzarevViewModel& viewModel, ZembDNSCommands& commands, QObject* parent = nullptr);
    ~VEZIzarevWindowController() override;

    QWidget* ensureWindow();
    QWidget* window() const { return window_; }

    // A saved frame as the window takes it: a width under the minimum becomes 1140 with
    // origin and height kept. The stored text is "x y width height".
    static std::optional<QRect> restoredFrame(const std::optional<std::string>& saved);
    static std::string frameText(const QRect& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame() const;

    QPointer<VEZIzarevViewModel> viewModel_;
    QPointer<ZembDNSCommands> commands_;
    QPointer<QWidget> window_;
};
