/*
 * Creates one floating window on demand, fills it with freshly built content, places it and takes
 * it away again. Showing replaces the old content, sets size and position, then raises and
 * activates the window. Escape and loss of focus reach the controller through two callbacks on the
 * panel, and both end in hide(), the one place that reports the dismissal. The hiding_ flag keeps
 * the focus loss caused by hiding from starting a second dismissal.
 */
#include "ZembKit/ui/Shell/ZembFloatingPanelController.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "ZembKit/ui/Shell/ZembDraggableFloatingPanel.hpp"

// The floating window itself: frameless, above other windows, kept off the task bar,
// and moved by dragging its background (a borderless panel has no title bar to drag).
class ZembFloatingPanelController::Panel : public ZembDraggableFloatingPanel {
public:
    Panel() : ZembDraggableFloatingPanel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The member is looked up at the time of the key press, so it can be set after
        // construction and cleared before destruction.
        setOnEscapePressed([this] {
            if (onEscapePressed)
                onEscapePressed();
        });
    }

    std::function<void()> onEscapePressed;
    std::function<void()> onResignKey;

    // Deletes the previous content before adding the new, so the same widget must not be passed
    // twice. The QPointer turns null if the content was destroyed elsewhere, which makes the
    // delete harmless. Null content leaves the panel empty.
    void setContent(QWidget* content) {
        delete content_.data();
        content_ = content;
        if (content)
            layout()->addWidget(content);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate && onResignKey)
            onResignKey();
        return ZembDraggableFloatingPanel::event(event);
    }

private:
    QPointer<QWidget> content_;
};

ZembFloatingPanelController::ZembFloatingPanelController(QSizeF size, bool dismissOnResignKey,
                                                         std::function<void()> onDismiss,
                                                         ZembPointerAndScreens environment)
    : size_(size),
      dismissOnResignKey_(dismissOnResignKey),
      onDismiss_(std::move(onDismiss)),
      environment_(std::move(environment)) {}

// The panel is destroyed while the controller's QPointer is still set, as that is cleared only in
// the QObject destructor. Without this, a focus loss during teardown could call back into a
// half-destroyed controller.
ZembFloatingPanelController::~ZembFloatingPanelController() {
    if (panel_) {
        panel_->onEscapePressed = nullptr;
        panel_->onResignKey = nullptr;
    }
}

ZembFloatingPanelController::Panel* ZembFloatingPanelController::ensurePanel() {
    if (panel_)
        return panel_.get();
    panel_ = std::make_unique<Panel>();
    if (environment_.pointer)
        panel_->setScreenMouseLocationProvider(environment_.pointer);
    QPointer<ZembFloatingPanelController> weak(this);
    panel_->onEscapePressed = [weak] {
        if (weak)
            weak->hide();
    };
    panel_->onResignKey = [weak] {
        if (weak)
            weak->windowDidResignKey();
    };
    return panel_.get();
}

bool ZembFloatingPanelController::isVisible() const {
    return panel_ && panel_->isVisible();
}

QWidget* ZembFloatingPanelController::panel() const {
    return panel_.get();
}

// An anchor wins over centring. With neither, or with no screen to centre on, the panel keeps its
// position. Placement comes before show(), so the panel does not appear in its old place first.
void ZembFloatingPanelController::show(bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame,
                                       const std::function<QWidget*()>& content) {
    Panel* panel = ensurePanel();
    panel->setContent(content ? content() : nullptr);
    panel->resize(size_.toSize());
    if (anchorFrame) {
        panel->move(ZembFloatingPanelGeometry::anchoredTopLeft(*anchorFrame, size_).toPoint());
    } else if (centeredOnActiveScreen) {
        const QPointF pointer = environment_.pointer ? environment_.pointer() : QPointF();
        const auto screens = environment_.screens ? environment_.screens() : std::vector<ZembScreenArea>();
        if (auto screen = ZembFloatingPanelGeometry::screenUnderPointer(pointer, screens))
            panel->move(ZembFloatingPanelGeometry::centredTopLeft(screen->visibleFrame, size_).toPoint());
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// Content is built only on the way to showing; hiding leaves the builder uncalled.
void ZembFloatingPanelController::toggle(bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame,
                                         const std::function<QWidget*()>& content) {
    if (isVisible()) {
        hide();
    } else {
        show(centeredOnActiveScreen, anchorFrame, content);
    }
}

void ZembFloatingPanelController::hide() {
    // Ordering a focused panel out also takes its focus; that loss is part of this
    // dismissal, not a second one.
    hiding_ = true;
    if (panel_)
        panel_->hide();
    // Cleared before onDismiss_ runs, so the callback can show the panel again with focus handling
    // working normally.
    hiding_ = false;
    if (onDismiss_)
        onDismiss_();
}

void ZembFloatingPanelController::windowDidResignKey() {
    // hiding_ covers a focus loss delivered during hide(), and the visibility check one that
    // arrives after the panel is gone.
    if (!dismissOnResignKey_ || hiding_ || !isVisible())
        return;
    hide();
}
