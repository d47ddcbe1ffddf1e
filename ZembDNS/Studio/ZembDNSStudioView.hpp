#pragma once

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include <vector>

#include "ZembDNS/Widgets/ZembDNSCommandActions.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QAbstractButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QVBoxLayout;
class VEZIzarevViewModel;
class ZembBrandMark;
class ZembDNSTabButton;
class ZembGlassButton;
class ZembLanguageMenuButton;
class ZembPrimaryButton;
class ZembToastBanner;
class ZembUnifiedHeaderBar;
class ZembVersionBadgeButton;

// The studio window's content: the header (brand, version badge, five tab buttons with
// live badges, flush, shield and language; the brand opens the application menu), the listener
// banner, the standing notices, the selected tab's view (made anew on every switch) and the toast, which lies
// over everything without taking a click. Flush and shield are the program's shared
// command actions. Its size and minimum are the studio window's.
class ZembDNSStudioView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1180, 760};
    static constexpr QSize minimumStudioSize{1100, 680};
    // Room kept free for the window's resize grips right of and below the tab view.
    static constexpr QMargins contentInset = ZembDNSTabPage::gripRoom;

    ZembDNSStudioView(VEZIzarevViewModel& viewModel, ZembDNSCommandActions commands, QWidget* parent = nullptr);
    ~ZembDNSStudioView() override;

    ZembUnifiedHeaderBar* headerBar() const { return headerBar_; }
    ZembBrandMark* brandMark() const { return brandMark_; }
    const std::vector<ZembDNSTabButton*>& tabButtons() const { return tabs_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerText() const { return bannerText_; }
    ZembGlassButton* switchPortButton() const { return switchPort_; }
    ZembGlassButton* retryButton() const { return retry_; }
    ZembPrimaryButton* shieldButton() const { return shield_; }
    ZembGlassButton* flushButton() const { return flush_; }
    // The brand mark and name: a click opens the application menu.
    QAbstractButton* menuButton() const { return menuButton_; }
    // The version badge with its feedback chip; a click opens the Version & Logs sheet.
    ZembVersionBadgeButton* versionBadge() const { return versionBadge_; }
    // The standing notices of the view model, one row each, with a Dismiss button where
    // the user closes it.
    QWidget* standingNotices() const { return standingNotices_; }
    QWidget* tabContent() const { return content_; }
    QWidget* toastLayer() const { return toastLayer_; }
    ZembToastBanner* toast() const { return toast_; }
    QColor accent() const { return accent_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    // The Shield tab's count of entries, which changes with every batch of queries.
    void redrawEntryBadge();
    void showSelectedTab();
    void updateToast();
    void showStandingNotices();
    void makeStandingRows();
    // The listener banner's text for the listener's error on `port`.
    static QString bannerMessage(const std::string& error, std::uint16_t port, ZembLanguage language);
    // Runs `change`, which may move the tab view (a notice or the banner coming, going or
    // growing above it), and scrolls the tab's page by as much, so that nothing under the
    // pointer moves.
    void keepPageInPlace(const std::function<void()>& change);
    void placeToast();
    void fitTabStrip();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembDNSCommandActions commands_;
    QColor accent_;
    QWidget* ground_ = nullptr;  // never shown: drawn into groundPicture_
    QPixmap groundPicture_;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* contentRow_ = nullptr;
    ZembUnifiedHeaderBar* headerBar_ = nullptr;
    ZembBrandMark* brandMark_ = nullptr;
    QLabel* brand_ = nullptr;
    std::vector<ZembDNSTabButton*> tabs_;
    ZembGlassButton* flush_ = nullptr;
    ZembPrimaryButton* shield_ = nullptr;
    ZembLanguageMenuButton* languageButton_ = nullptr;
    QAbstractButton* menuButton_ = nullptr;
    ZembVersionBadgeButton* versionBadge_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    ZembGlassButton* switchPort_ = nullptr;
    ZembGlassButton* retry_ = nullptr;
    QWidget* standingNotices_ = nullptr;
    std::vector<QWidget*> standingRows_;
    QWidget* content_ = nullptr;
    // The tab's page held at its height while something stands above it, and the minimum
    // height it had before.
    QPointer<QWidget> pinnedPage_;
    int pinnedMinimum_ = 0;
    QWidget* toastLayer_ = nullptr;
    ZembToastBanner* toast_ = nullptr;
    QGraphicsOpacityEffect* toastOpacity_ = nullptr;
    QPropertyAnimation* toastFade_ = nullptr;
    // The language changed while the window was hidden: its layouts are renewed when it shows.
    bool relayoutWhenShown_ = false;
};
