#include "ZembDNS/App/VEZIzarevWindowController.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <sstream>

#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"

VEZIzarevWindowController::VEZIzarevWindowController(VEZIzarevViewModel& viewModel, ZembDNSCommands& commands,
                                                     QObject* parent)
    : QObject(parent), viewModel_(&viewModel), commands_(&commands) {}

VEZIzarevWindowController::~VEZIzarevWindowController() {
    if (window_) {
        saveFrame();
        delete window_;
    }
}

std::optional<QRect> VEZIzarevWindowController::restoredFrame(const std::optional<std::string>& saved) {
    if (!saved)
        return std::nullopt;
    std::istringstream in(*saved);
    int x = 0, y = 0, width = 0, height = 0;
    if (!(in >> x >> y >> width >> height) || width <= 0 || height <= 0)
        return std::nullopt;
    if (width < ZembDNSStudioView::minimumStudioSize.width())
        width = widenedWidth;
    return QRect(x, y, width, height);
}

std::string VEZIzarevWindowController::frameText(const QRect& frame) {
    return std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + " " +
           std::to_string(frame.height());
}

QWidget* VEZIzarevWindowController::ensureWindow() {
    if (window_)
        return window_;
    // "Hide Taskbar Icon" set before launch: the window is built as a tool window, which
    // task bars leave out; later changes go through the delegate's dock policy.
    auto* window = new QWidget(nullptr, viewModel_->config().hideDockIcon ? Qt::Tool : Qt::Window);
    window->setObjectName("studioWindow");
    window->setWindowTitle(QString::fromUtf8("ZembDNS — by Zembrakor"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The root view fixes the size (1180 × 760) and the minimum (1100 × 680); the window
    // follows its layout.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new ZembDNSStudioView(*viewModel_, commands_->studioActions(), window);
    root->setObjectName("studioRoot");
    layout->addWidget(root);
    zembUnifiedTitlebarWindow(root);
    // The minimum is settled before the window has a platform window: a platform without
    // size hints (offscreen) warns each time it changes on a shown window.
    window->setMinimumSize(ZembDNSStudioView::minimumStudioSize);
    layout->activate();
    window->resize(ZembDNSStudioView::defaultSize);
    window->addActions(commands_->shortcutActions());

    if (const auto frame = restoredFrame(ZembUserDefaults::standard().string(frameAutosaveName))) {
        window->setGeometry(*frame);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred = window->frameGeometry();
        centred.moveCenter(screen->availableGeometry().center());
        window->move(centred.topLeft());
    }
    window->installEventFilter(this);
    window_ = window;
    return window;
}

bool VEZIzarevWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        saveFrame();
    return QObject::eventFilter(watched, event);
}

void VEZIzarevWindowController::saveFrame() const {
    if (window_)
        ZembUserDefaults::standard().set(frameAutosaveName, frameText(window_->geometry()));
}
