#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"

#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

RulesSwitch::RulesSwitch(QColor accent, QWidget* parent) : QAbstractButton(parent), accent_(accent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RulesSwitch::setOn(bool on) {
    if (on_ == on)
        return;
    on_ = on;
    update();
}

void RulesSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintZembDNSSwitch(painter, QRectF(rect()), on_, accent_);
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), height() / 2.0, ZembFocusRing::colour(*this));
}

RulesSymbolView::RulesSymbolView(std::string symbol, qreal side, QColor colour, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), side_(side), colour_(colour) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RulesSymbolView::setSymbol(std::string symbol) {
    if (symbol_ == symbol)
        return;
    symbol_ = std::move(symbol);
    update();
}

void RulesSymbolView::setColour(const QColor& colour) {
    if (colour_ == colour)
        return;
    colour_ = colour;
    update();
}

QSize RulesSymbolView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(side_));
    return {side, side};
}

void RulesSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZembSymbols::draw(painter, symbol_, QRectF(rect()), colour_);
}

RulesRoundedBox::RulesRoundedBox(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void RulesRoundedBox::setLook(const QColor& fill, const QColor& border) {
    if (fill_ == fill && border_ == border)
        return;
    fill_ = fill;
    border_ = border;
    update();
}

void RulesRoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    if (border_.isValid()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border_, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
    }
}

void bindRulesField(QLineEdit* field, BlocklistsFormState& form, BlocklistsFormState::Field which) {
    field->setText(form.value(which));
    QObject::connect(field, &QLineEdit::textEdited, &form,
                     [&form, which](const QString& text) { form.setValue(which, text); });
    QObject::connect(&form, &BlocklistsFormState::valueChanged, field, [field, &form, which](auto changed) {
        if (changed == which && field->text() != form.value(which))
            field->setText(form.value(which));
    });
}

void bindRulesField(QPlainTextEdit* editor, BlocklistsFormState& form, BlocklistsFormState::Field which) {
    editor->setPlainText(form.value(which));
    QObject::connect(editor, &QPlainTextEdit::textChanged, &form,
                     [editor, &form, which] { form.setValue(which, editor->toPlainText()); });
    QObject::connect(&form, &BlocklistsFormState::valueChanged, editor, [editor, &form, which](auto changed) {
        if (changed == which && editor->toPlainText() != form.value(which))
            editor->setPlainText(form.value(which));
    });
}

QLineEdit* makeRulesField(QWidget* parent, const char* objectName, bool monospaced, qreal points) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    zembGlassInputField(field, 7, 9, 5);
    // The tab page's style sheet reaches every child: the field states its look in one too,
    // or the style sheet engine paints a white base under the glass.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                             .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    if (monospaced)
        field->setFont(zembDNSMonospacedFont(points));
    return field;
}

ZembDNSTabCard makeRulesCard(QWidget* owner, const char* objectName, const std::string& symbol, qreal padding,
                             int spacing) {
    owner->setObjectName(QString::fromLatin1(objectName));
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    ZembDNSTabCard card = makeZembDNSTabCard(symbol, padding, spacing, owner);
    outer->addWidget(card.card);
    return card;
}
