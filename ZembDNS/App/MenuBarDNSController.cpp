#include "ZembDNS/App/MenuBarDNSController.hpp"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

using namespace MenuBarDNSStatusPresenter;

namespace {

// Shown only where a tray can be: an X11 display (a tray host may come later) or a
// StatusNotifier host. Elsewhere (offscreen, Wayland without a host) Qt would only
// complain; the item still holds its icon and tooltip.
bool platformCanHostTray() {
    return QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace

MenuBarDNSController::MenuBarDNSController(VEZIzarevViewModel& viewModel, ZembDNSCommands& commands, QObject* parent)
    : QObject(parent), viewModel_(&viewModel), commands_(&commands) {
    setUpStatusItem();
    // Each signal is emitted after its property took the new value; the redraw reads afresh.
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::proxyStatusChanged,
                        &VEZIzarevViewModel::languageChanged})
        subscriptions_.push_back(connect(&viewModel, signal, this, &MenuBarDNSController::renderStatusItem,
                                         Qt::QueuedConnection));
    for (auto signal : {&VEZIzarevQueryLog::trafficStatsChanged, &VEZIzarevQueryLog::upstreamHealthChanged})
        subscriptions_.push_back(connect(&viewModel.queryLog(), signal, this, &MenuBarDNSController::renderStatusItem,
                                         Qt::QueuedConnection));
    renderStatusItem();
}

MenuBarDNSController::~MenuBarDNSController() {
    tearDown();
}

void MenuBarDNSController::setUpStatusItem() {
    if (statusItem_) {
        if (!statusItem_->icon().isNull() && canShow_)
            statusItem_->show();
        return;
    }
    canShow_ = platformCanHostTray();
    // Shown by renderStatusItem() once it has an icon.
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    iconShowsLook_ = false;
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, &MenuBarDNSController::onActivated);
}

void MenuBarDNSController::tearDown() {
    if (tornDown_)
        return;
    tornDown_ = true;
    closePopover();
    if (contextMenu_)
        contextMenu_->deleteLater();
    for (const auto& subscription : subscriptions_)
        disconnect(subscription);
    subscriptions_.clear();
    if (statusItem_)
        statusItem_->hide();
    statusItem_.reset();
}

QImage MenuBarDNSController::renderIcon(const Look& look, int height) {
    // A tray icon has no room for a title beside it: the state's symbol in the state's
    // colour fills the square; the count and the state are in the tooltip.
    const QColor colour = QColor::fromRgbF(look.colour[0], look.colour[1], look.colour[2]);
    QImage image(height, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    ZembSymbols::draw(painter, look.symbolName, QRectF(0, 0, height, height), colour);
    return image;
}

void MenuBarDNSController::renderStatusItem() {
    if (tornDown_ || !viewModel_)
        return;
    setUpStatusItem();
    const VEZIzarevViewModel& model = *viewModel_;
    const VEZIzarevUpstreamHealth& health = model.queryLog().upstreamHealth();
    Look next = look({model.config().shieldEnabled, MenuBarDNSStatusPresenter::listening(model.proxyStatus()),
                      model.queryLog().stats24h().blockedQueries(), model.proxyStatus().listeningPort,
                      model.config().upstream.displaySummary(), model.language(), health.isFailing(),
                      health.lastFailureReason()});
    // Asked again after every batch of queries: the icon is painted and handed to the tray
    // host only when its symbol or colour changed, the tooltip only when its text did.
    const bool repaint = !iconShowsLook_ || next.symbolName != look_.symbolName || next.colour != look_.colour;
    const bool retitle = repaint || next.tooltip != look_.tooltip;
    look_ = std::move(next);
    if (repaint) {
        QIcon icon;
        for (int height : {16, 22, 24, 32, 48})
            icon.addPixmap(QPixmap::fromImage(renderIcon(look_, height)));
        statusItem_->setIcon(icon);
        iconShowsLook_ = true;
    }
    if (retitle)
        statusItem_->setToolTip(QString::fromStdString(look_.tooltip));
    if (canShow_)
        statusItem_->show();
}

void MenuBarDNSController::onActivated(QSystemTrayIcon::ActivationReason reason) {
    Gesture gesture = Gesture::leftClick;
    switch (reason) {
    case QSystemTrayIcon::Context: gesture = Gesture::rightClick; break;
    case QSystemTrayIcon::MiddleClick: gesture = Gesture::middleClick; break;
    case QSystemTrayIcon::DoubleClick: gesture = Gesture::doubleClick; break;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::Unknown: break;
    }
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    handleGesture(gesture, {held.testFlag(Qt::ControlModifier), held.testFlag(Qt::AltModifier)});
}

void MenuBarDNSController::handleGesture(Gesture gesture, Modifiers modifiers) {
    if (tornDown_ || !viewModel_)
        return;
    switch (clickAction(gesture, modifiers)) {
    case ClickAction::contextMenu:
        closePopover();
        showContextMenu();
        return;
    case ClickAction::toggleShield:
        closePopover();
        if (commands_)
            commands_->toggleShield()->trigger();
        renderStatusItem();
        return;
    case ClickAction::togglePopover:
        if (popover_ && popover_->isVisible())
            closePopover();
        else if (!closedByThisClick())
            showPopover();
        return;
    }
}

void MenuBarDNSController::showPopover() {
    if (tornDown_ || !viewModel_ || !commands_)
        return;
    setUpStatusItem();
    if (popover_ && popover_->isVisible())
        return;
    if (popover_)
        popover_->deleteLater();
    const QColor accent = zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor());
    auto* view = new MenuBarDNSPopoverView(*viewModel_, *commands_, accent);
    popover_ = view;
    connect(view, &MenuBarDNSPopoverView::closed, this, [this, view] {
        // A Qt::Popup closes itself on an outside click; forget it then.
        if (popover_ == view)
            popover_ = nullptr;
        if (closingOnRequest_)
            sinceClose_.invalidate();
        else
            sinceClose_.start();  // closed by a press outside it
        view->deleteLater();
    });

    // Under the icon when the host tells where it is, else at the pointer; kept on screen.
    const QRect iconGeometry = statusItem_ ? statusItem_->geometry() : QRect();
    QPoint origin;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty())
        origin = QPoint(iconGeometry.center().x() - MenuBarDNSPopoverView::popoverWidth / 2, iconGeometry.bottom() + 1);
    else
        origin = QCursor::pos() - QPoint(MenuBarDNSPopoverView::popoverWidth / 2, 0);
    if (QScreen* screen = QGuiApplication::screenAt(iconGeometry.isValid() ? iconGeometry.center() : QCursor::pos())) {
        const QRect area = screen->availableGeometry();
        if (origin.y() + MenuBarDNSPopoverView::popoverHeight > area.bottom())
            origin.setY((iconGeometry.isValid() ? iconGeometry.top() : origin.y()) - MenuBarDNSPopoverView::popoverHeight);
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - MenuBarDNSPopoverView::popoverWidth)));
        origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - MenuBarDNSPopoverView::popoverHeight)));
    }
    view->setAttribute(Qt::WA_NoMouseReplay);  // the press that closes it stays with it
    view->move(origin);
    view->show();
    view->activateWindow();
}

bool MenuBarDNSController::closedByThisClick() const {
    // A click on the icon first closes the open popup (Qt closes a popup on any press
    // outside it); the same click then arrives here and must not open it again.
    return sinceClose_.isValid() && sinceClose_.elapsed() < reopenGuardMs;
}

void MenuBarDNSController::closePopover() {
    if (popover_ && popover_->isVisible()) {
        closingOnRequest_ = true;
        popover_->close();
        closingOnRequest_ = false;
    }
}

QMenu* MenuBarDNSController::showContextMenu() {
    if (tornDown_ || !viewModel_ || !commands_)
        return nullptr;
    if (contextMenu_)
        contextMenu_->deleteLater();
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("statusItemMenu");
    contextMenu_ = menu;
    const QPointer<VEZIzarevViewModel> model = viewModel_;
    const ZembDNSCommands& commands = *commands_;
    for (const MenuEntry& entry :
         contextMenu(model->config().shieldEnabled, model->config().activeProfileKind, model->language())) {
        switch (entry.command) {
        case MenuCommand::separator:
            menu->addSeparator();
            break;
        case MenuCommand::profiles: {
            QMenu* profiles = menu->addMenu(QString::fromStdString(entry.title));
            for (const ProfileEntry& profile : entry.profiles) {
                QAction* action = profiles->addAction(QString::fromStdString(profile.title));
                action->setCheckable(true);
                action->setChecked(profile.checked);
                action->setData(QString::fromUtf8(profile.kind.rawValue().data(), profile.kind.rawValue().size()));
                connect(action, &QAction::triggered, this, [model, action] {
                    const auto kind = NetworkProfileKind::fromRaw(action->data().toString().toStdString());
                    if (model && kind)
                        model->switchProfile(*kind);
                });
            }
            break;
        }
        case MenuCommand::toggleShield: menu->addAction(commands.toggleShield()); break;
        case MenuCommand::runSelfTest: menu->addAction(commands.runSelfTest()); break;
        case MenuCommand::copyDig: menu->addAction(commands.copyDigCommand()); break;
        case MenuCommand::flushCache: menu->addAction(commands.flushCache()); break;
        case MenuCommand::openStudio: menu->addAction(commands.openStudio()); break;
        case MenuCommand::quit:
            // The whole application menu, reachable by mouse from the tray too.
            menu->addMenu(commands.applicationMenu());
            menu->addAction(commands.quit());
            break;
        }
    }
    const QRect iconGeometry = statusItem_ ? statusItem_->geometry() : QRect();
    menu->popup(iconGeometry.isValid() ? QPoint(iconGeometry.left(), iconGeometry.bottom() + 4) : QCursor::pos());
    return menu;
}
