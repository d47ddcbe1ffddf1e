#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

#include "ZembKit/ui/Shell/ZembFloatingPanelGeometry.hpp"

class QWidget;

// Shows content in a borderless panel that floats above other windows, at an anchor or
// centred on the screen under the pointer; Escape, hide() and (on request) losing
// keyboard focus dismiss it, each calling onDismiss once. One panel per controller,
// made at the first show. Main thread only.
class ZembFloatingPanelController : public QObject {
    Q_OBJECT

public:
    ZembFloatingPanelController(QSizeF size, bool dismissOnResignKey, std::function<void()> onDismiss,
                                ZembPointerAndScreens environment = ZembPointerAndScreens::system());
    ~ZembFloatingPanelController() override;

    bool isVisible() const;
    // `content` builds a new widget at every call; the panel takes it over.
    void show(bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame,
              const std::function<QWidget*()>& content);
    void toggle(bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame,
                const std::function<QWidget*()>& content);
    // Orders the panel out (when there is one), then calls onDismiss, panel or not.
    void hide();

    QSizeF size() const { return size_; }
    // The panel, once shown; for hosts that decorate it and for tests.
    QWidget* panel() const;

    // The panel lost keyboard focus.
    void windowDidResignKey();

private:
    class Panel;
    Panel* ensurePanel();

    QSizeF size_;
    bool dismissOnResignKey_;
    std::function<void()> onDismiss_;
    ZembPointerAndScreens environment_;
    std::unique_ptr<Panel> panel_;
    bool hiding_ = false;
};
