#include "ZembDNS/App/VEZIzarevWindowController.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <sstream>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"

VEZIzarevWindowController::VEZIzarevWindowController(VEZIzarevViewModel& viewModel, QObject* parent)
    : QObject(parent), viewModel_(&viewModel) {}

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
    if (width < minimumWidth)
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
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("studioWindow");
    window->setWindowTitle(QString::fromUtf8("ZembDNS — by Zembrakor"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(1180, 760);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new ZembDNSStudioView(*viewModel_, studioActions(*viewModel_), window);
    root->setObjectName("studioRoot");
    layout->addWidget(root);
    zembUnifiedTitlebarWindow(root);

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

ZembDNSStudioActions VEZIzarevWindowController::studioActions(VEZIzarevViewModel& viewModel) {
    // The window lives no longer than the view model, which the delegate owns.
    VEZIzarevViewModel* vm = &viewModel;
    ZembDNSStudioActions actions;
    actions.filteredQueryLogs = [vm](std::size_t limit) {
        std::vector<DNSQueryLogEntry> entries = vm->filteredQueryLogs();
        if (entries.size() > limit)
            entries.resize(limit);
        return entries;
    };
    actions.topBlockedDomains = [vm] {
        std::vector<std::pair<std::string, long long>> pairs;
        for (const auto& item : vm->topBlockedDomains())
            pairs.emplace_back(item.domain, static_cast<long long>(item.count));
        return pairs;
    };
    actions.quickBlockDomain = [vm](std::string_view domain) { vm->quickBlockDomain(domain); };
    actions.quickAllowDomain = [vm](std::string_view domain) { vm->quickAllowDomain(domain); };
    actions.inspectDomainInLookup = [vm](std::string_view domain, std::string_view type) {
        vm->inspectDomainInLookup(domain, type);
    };
    actions.copyDigCommand = [vm] { vm->copyDigCommand("example.com"); };
    actions.exportLogsCSV = [vm] { vm->exportLogsCSV(); };
    actions.exportLogsJSON = [vm] { vm->exportLogsJSON(); };
    actions.clearQueryLogs = [vm] { vm->clearQueryLogs(); };
    actions.runLiveShieldSelfTest = [vm] { vm->runLiveShieldSelfTest(); };
    actions.installEncryptedDNSMobileConfig = [vm] { vm->installEncryptedDNSMobileConfig(); };
    return actions;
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
