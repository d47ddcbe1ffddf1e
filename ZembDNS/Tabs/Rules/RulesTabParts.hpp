#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>

#include <string>

#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"
#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class QLineEdit;
class QPainter;
class QPlainTextEdit;

// Small pieces the Rules tab's cards share: a switch, a symbol, a rounded box, a spinner,
// and the binding of a field to the tab's form state.

// A small switch that shows a stored state. A click only reports itself: the owner flips
// the stored value and sets it back here, so the switch never shows a state nobody keeps.
class RulesSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit RulesSwitch(QColor accent, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

    QSize sizeHint() const override { return {switchWidth, switchHeight}; }

    static constexpr int switchWidth = 30;
    static constexpr int switchHeight = 17;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    bool on_ = false;
};

// One symbol of ZembSymbols in a colour, as tall as `side`.
class RulesSymbolView final : public QWidget {
    Q_OBJECT

public:
    RulesSymbolView(std::string symbol, qreal side, QColor colour, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    const QColor& colour() const { return colour_; }
    void setSymbol(std::string symbol);
    void setColour(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    qreal side_;
    QColor colour_;
};

// A widget drawn over a continuous rounded rectangle with a fill and an optional 1-pt
// inner border; its children sit inside.
class RulesRoundedBox : public QWidget {
    Q_OBJECT

public:
    explicit RulesRoundedBox(qreal radius, QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }
    const QColor& border() const { return border_; }
    void setLook(const QColor& fill, const QColor& border = QColor());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor border_;
};

// Keeps a field and one form value in step: typing writes through unchanged, and a new
// form value (emptied after an add) shows in the field. The field is never set to the
// text it already holds.
void bindRulesField(QLineEdit* field, BlocklistsFormState& form, BlocklistsFormState::Field which);
void bindRulesField(QPlainTextEdit* editor, BlocklistsFormState& form, BlocklistsFormState::Field which);

// A field in the glass look, in the monospaced system font at `points` when asked.
QLineEdit* makeRulesField(QWidget* parent, const char* objectName, bool monospaced, qreal points = 11.5);

// A card of the tab filling `owner` (a card class's own widget, named `objectName`).
ZembDNSTabCard makeRulesCard(QWidget* owner, const char* objectName, const std::string& symbol, qreal padding,
                             int spacing);

