#pragma once

#include <QAbstractButton>
#include <QColor>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"

class QLabel;
class ZembDNSSymbolView;

// One network profile as a clickable tile: symbol and title (with a check mark when it is
// the active profile), its one-line summary and, where its preset advises it, the
// WireGuard advice. At least 82 points tall, its content at the top leading corner.
class NetworkProfileTile final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int minimumTileHeight = 82;
    static constexpr qreal cornerRadius = 11;

    NetworkProfileTile(NetworkProfileKind kind, QColor accent, QWidget* parent = nullptr);

    NetworkProfileKind kind() const { return kind_; }
    bool isActive() const { return isActive_; }
    // Redraws for the active profile and the language; changes only what differs.
    void setState(bool isActive, ZembLanguage language);

    ZembDNSSymbolView* symbolIcon() const { return symbol_; }
    ZembDNSSymbolView* checkMark() const { return check_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Hidden when the preset advises no WireGuard.
    QLabel* adviceLabel() const { return advice_; }
    QColor fillColour() const;
    QColor strokeColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NetworkProfileKind kind_;
    QColor accent_;
    bool isActive_ = false;
    ZembDNSSymbolView* symbol_ = nullptr;
    ZembDNSSymbolView* check_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* advice_ = nullptr;
};
