#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"

ZembCreditsDisclosureButton::ZembCreditsDisclosureButton(qreal chevronPoints, const QColor& chevronColour,
                                                         const QFont& font, const QColor& textColour, int spacing,
                                                         QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    chevron_ = new ZembCreditsSymbolView("chevron.right", chevronPoints, chevronColour, 0, this);
    chevron_->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron_);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label"));
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, textColour);
    label_->setPalette(palette);
    row->addWidget(label_);
    row->addStretch(1);
    // The children only show: the row is one click target.
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZembCreditsDisclosureButton::setExpanded(bool expanded) {
    expanded_ = expanded;
    chevron_->setSymbol(expanded ? "chevron.down" : "chevron.right");
}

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

void ZembCreditsDisclosureButton::paintEvent(QPaintEvent*) {}
