#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"

class QLabel;
class MenuBarDNSNoticeLabel;
class ZembDNSElidedLabel;
class ZembGlassButton;
class ZembPrimaryButton;
class MenuBarDNSShieldButton;
class MenuBarDNSStatusPill;
class ZembDNSCommands;

// The tray item's popover: a frameless Qt::Popup of 342 × 420 with the shield state and
// toggle, the day's blocked count and share, the listener and upstream lines, the
// network profiles, four quick upstreams and the actions. It reads the view model afresh
// on every change; its command buttons trigger the program's shared actions, the others
// call one view-model operation each. It keeps no state.
// Children carry object names ("blockedShare", "profile.home", "upstream.quad9", …) so
// tests find them.
class MenuBarDNSPopoverView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 342;
    static constexpr int popoverHeight = 420;

    MenuBarDNSPopoverView(VEZIzarevViewModel& viewModel, ZembDNSCommands& commands, QColor accent,
                          QWidget* parent = nullptr);

    // Re-reads every value; runs on each published change of the view model.
    void refresh();

    // The derived texts, as the view shows them.
    static std::string statusText(bool shieldEnabled, bool isListening, ZembLanguage language,
                                  bool upstreamFailing = false);
    static std::string transportLabel(bool udpActive, bool tcpActive);
    static std::string shortLabel(DNSUpstreamPreset preset);
    static std::string blockedShareText(double percent, ZembLanguage language);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::string t(std::string_view en, std::string_view tr) const { return viewModel_->t(en, tr); }

    QPointer<VEZIzarevViewModel> viewModel_;
    QPointer<ZembDNSCommands> commands_;
    QColor accent_;

    MenuBarDNSStatusPill* pill_ = nullptr;
    QLabel* blockedCount_ = nullptr;
    QLabel* blockedShare_ = nullptr;
    MenuBarDNSShieldButton* shieldButton_ = nullptr;
    QLabel* listenerLine_ = nullptr;
    ZembDNSElidedLabel* upstreamLine_ = nullptr;
    QLabel* profileHeading_ = nullptr;
    QLabel* upstreamHeading_ = nullptr;
    std::map<NetworkProfileKind::Value, ZembGlassButton*> profileButtons_;
    std::map<DNSUpstreamPreset::Value, ZembGlassButton*> upstreamButtons_;
    ZembGlassButton* liveTest_ = nullptr;
    ZembGlassButton* copyDig_ = nullptr;
    ZembPrimaryButton* openStudio_ = nullptr;
    ZembGlassButton* flush_ = nullptr;
    ZembGlassButton* quit_ = nullptr;
    QLabel* hint_ = nullptr;
    // The current toast (a profile's change, a flush's outcome), in place of the hint while
    // it lasts: with the studio closed the popover is where a click is answered.
    MenuBarDNSNoticeLabel* notice_ = nullptr;
};
