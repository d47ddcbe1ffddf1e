/*
 * Builds a row with a chevron and a wrapping text as child widgets in a box layout, and lets that
 * layout answer the size questions. A click only emits the signals of QAbstractButton: the chevron
 * turns when the owner calls setExpanded, so the owner holds the real state. The children paint
 * themselves, which leaves the focus ring to paintEvent.
 */
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFittedLabels.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// Also the gap between the row's edge and its content, so it adds 6 to the height and the width.
constexpr int ringMargin = 3;
constexpr qreal ringRadius = 6;

}  // namespace

ZembCreditsDisclosureButton::ZembCreditsDisclosureButton(qreal chevronPoints, const QColor& chevronColour,
                                                         const QFont& font, const QColor& textColour, int spacing,
                                                         QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this flag a parent layout would not ask heightForWidth, and a title that wraps to a
    // second line would get the height of one.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ZembButtonKeys::activateOnReturn(*this);
    auto* row = new QHBoxLayout(this);
    // Room for the focus ring around the chevron and the text.
    row->setContentsMargins(ringMargin, ringMargin, ringMargin, ringMargin);
    row->setSpacing(spacing);
    chevron_ = new ZembCreditsSymbolView("chevron.right", chevronPoints, chevronColour, 0, this);
    chevron_->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron_);
    // A title longer than the row (a narrow card in Turkish) takes a second line.
    label_ = new ZembWrappingLabel(this);
    label_->setObjectName(QStringLiteral("label"));
    label_->setFont(font);
    // The palette is copied, changed in one role and set again, so the label's other colours stay
    // as they were.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, textColour);
    label_->setPalette(palette);
    row->addWidget(label_, 1);
    // The children only show: the row is one click target.
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZembCreditsDisclosureButton::setExpanded(bool expanded) {
    expanded_ = expanded;
    chevron_->setSymbol(expanded ? "chevron.down" : "chevron.right");
}

// The text goes to the button as well as to the label: nothing here paints the button's own copy,
// but text() and accessibility read it.
void ZembCreditsDisclosureButton::setLabel(const QString& text) {
    setText(text);
    label_->setText(text);
}

void ZembCreditsDisclosureButton::setTextColour(const QColor& colour) {
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, colour);
    label_->setPalette(palette);
}

QColor ZembCreditsDisclosureButton::textColour() const {
    return label_->palette().color(QPalette::WindowText);
}

QString ZembCreditsDisclosureButton::label() const {
    return label_->text();
}

QSize ZembCreditsDisclosureButton::sizeHint() const {
    return layout()->sizeHint();
}

QSize ZembCreditsDisclosureButton::minimumSizeHint() const {
    return layout()->minimumSize();
}

bool ZembCreditsDisclosureButton::hasHeightForWidth() const {
    return layout()->hasHeightForWidth();
}

// The layout takes the margins, the chevron and the spacing off the width before the label wraps
// in what is left.
int ZembCreditsDisclosureButton::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void ZembCreditsDisclosureButton::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    ZembFocusRing::draw(painter, QRectF(rect()), ringRadius, ZembFocusRing::colour(*this));
}
