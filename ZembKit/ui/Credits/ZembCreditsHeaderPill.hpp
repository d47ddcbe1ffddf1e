#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class ZembCreditsAccountStore;
class ZembCreditsStoreObserver;
class ZembCreditsWalletPopover;
class ZembLanguageAwareUIState;

// The credits capsule for a window header: a health dot, the balance ("1,250 cr", or
// "Credits" without an account) and a warning triangle when the account needs attention;
// the tooltip repeats the balance with the e-mail and the first warning, as plain text. A
// click opens the wallet popover below it, a second one closes it. Asks the store for a
// refresh when shown if the account is five minutes old.
class ZembCreditsHeaderPill : public QAbstractButton {
    Q_OBJECT

public:
    ZembCreditsHeaderPill(ZembCreditsAccountStore& store, const QColor& accentColor,
                          std::optional<ZembLanguage> language, QWidget* parent = nullptr);
    ~ZembCreditsHeaderPill() override;

    static constexpr const char* portalHost = "portal.zembrakor.example";

    ZembLanguage displayLanguage() const;
    QString labelText() const { return label_; }
    // The tooltip's text before it is escaped for QToolTip.
    QString tooltipText() const { return tooltip_; }
    QColor dotColour() const { return dot_; }
    QColor borderColour() const { return border_; }
    bool isTriangleShown() const { return triangle_; }
    QColor triangleColour() const { return triangleColour_; }
    bool isPopoverPresented() const { return popover_ != nullptr; }
    ZembCreditsWalletPopover* popover() const { return popover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void togglePopover();

    ZembCreditsAccountStore& store_;
    QColor accent_;
    std::optional<ZembLanguage> languageOverride_;
    ZembLanguageAwareUIState* uiState_;
    ZembCreditsStoreObserver* observer_;
    QPointer<ZembCreditsWalletPopover> popover_;

    QString label_;
    QString tooltip_;
    QColor dot_;
    QColor border_;
    bool triangle_ = false;
    QColor triangleColour_;
};
