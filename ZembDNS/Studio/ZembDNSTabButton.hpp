#pragma once

#include <QAbstractButton>
#include <QColor>

#include <string>

// One tab button of the studio header: symbol, title and an optional badge (a count),
// white on the accent when selected, secondary text with the badge in its own colour
// otherwise; in that order from the right in a right-to-left window.
class ZembDNSTabButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString badge READ badge)
    Q_PROPERTY(QColor textColor READ textColor)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor)

public:
    // `symbol` names a ZembSymbols symbol drawn before the title.
    ZembDNSTabButton(std::string symbol, QColor accent, QColor badgeColor, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Empty: no badge.
    void setBadge(const QString& badge);
    QString badge() const { return badge_; }
    // Without the symbol the tab takes less room: the header leaves the symbols out when
    // the window is too narrow for every title and badge with them.
    void setShowsSymbol(bool shows);
    bool showsSymbol() const { return showsSymbol_; }
    // The width the symbol and its gap take.
    static int symbolRoom();
    // Keeps room for a badge as wide as `widest`, so that a changing count does not move
    // the other tabs.
    void setBadgeRoom(const QString& widest);
    // The most the title may take (negative: all it needs): a longer title ends in an
    // ellipsis and is told whole in the tooltip. The header sets it when even without the
    // symbols the titles do not fit.
    void setTitleRoom(int room);
    int titleWidth() const;
    bool titleIsElided() const;
    bool hasBadge() const { return !badge_.isEmpty(); }
    QColor textColor() const;
    QColor badgeTextColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont(bool selected) const;
    QFont badgeFont() const;
    int badgeWidth(const QString& badge) const;

    std::string symbol_;
    QColor accent_;
    QColor badgeColor_;
    bool selected_ = false;
    QString badge_;
    QString badgeRoom_;
    bool showsSymbol_ = true;
    int titleRoom_ = -1;
};
