#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QScrollArea>
#include <QString>

#include <string>

#include "ZembKit/ui/Shell/ZembWindowEdgeGrip.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

class QHBoxLayout;
class QPainter;
class QLabel;
class QVBoxLayout;
class ZembGlassCard;
class ZembSymbolLabel;

// The frame every configuration tab shares: a vertical scroll view with visible scroll
// bars around one column of cards, spacing 16, padded 20 on every edge (10 on the right,
// beside the studio's grip room). The page grows with its cards; only the tab scrolls.
class ZembDNSTabPage : public QScrollArea {
    Q_OBJECT

public:
    // What the studio keeps free right of and below a tab page for the frameless window's
    // resize grips (their corner width, their thickness), so that no grip lies over the
    // page's scroll bar. The pages pad their right side less by as much: the cards stay
    // where they were.
    static constexpr QMargins gripRoom{0, 0, 2 * ZembWindowEdgeGrip::thickness, ZembWindowEdgeGrip::thickness};
    static constexpr QMargins padding{20, 20, 20 - gripRoom.right(), 20};

    explicit ZembDNSTabPage(QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }
    // Appends a card to the column, full width.
    void addCard(QWidget* card);

private:
    QVBoxLayout* column_ = nullptr;
};

// A glass card with its header row: symbol and title in the headline style, then space,
// then the card's small controls (added to `header` by the caller).
struct ZembDNSTabCard {
    ZembGlassCard* card = nullptr;
    QVBoxLayout* column = nullptr;  // below the header row
    QHBoxLayout* header = nullptr;  // title, stretch; append controls
    ZembSymbolLabel* title = nullptr;
};

// `padding` 16 for the main cards, 14 for the lighter list cards; `spacing` 8 to 14.
// The card fills `owner` (a card class's own widget), which becomes the card's widget in
// the tab's column.
ZembDNSTabCard makeZembDNSTabCard(QWidget* owner, const std::string& symbol, qreal padding, int spacing);

// A plain-text label (names, rules and errors come from the network or the user) in a
// text style and colour, wrapped at word boundaries.
QLabel* makeZembDNSPlainLabel(QWidget* parent, ZembTextStyle::Role role, const QColor& colour);
// The system font of a role in its monospaced form, for machine values.
QFont zembDNSMonospacedFont(ZembTextStyle::Role role, QFont::Weight weight = QFont::Normal);
// The same at a size in the kit's points (device-independent pixels).
QFont zembDNSMonospacedFont(qreal points, QFont::Weight weight = QFont::Normal);
// Sets a label's text only when it differs: an unchanged text must not relayout the tab. A
// word-wrapped label gets the text joined where Japanese allows no break (ZembLineBreaks).
void setZembDNSLabelText(QLabel* label, const QString& text);
// Our own text with backtick-marked code spans, shown with the spans monospaced; only when
// it differs from the shown one.
void setZembDNSCodeSpanText(QLabel* label, const QString& text);
// A tooltip that shows `text` as written: Qt reads a tooltip that looks like markup as
// markup, and a DNS name or a user's text may hold "<" and "&".
QString zembDNSPlainToolTip(const QString& text);
// The pages' thin vertical scroll bar, for a style sheet of a scroll area.
QString zembDNSScrollBarStyle();
// Restyles only when the style really changes.
void setZembDNSStyleSheet(QWidget* widget, const QString& style);
