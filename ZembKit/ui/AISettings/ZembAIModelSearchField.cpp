/*
 * Builds a search box from a symbol, a line edit and a clear button, and reports the user's
 * changes through queryEdited. Typing and clearing emit that signal, whereas setQuery only updates
 * what is shown, so an owner can write the query back without starting a loop. The line edit is
 * transparent and frameless: paintEvent draws the common background, and eventFilter asks for a
 * repaint when the line edit's focus changes.
 */
#include "ZembKit/ui/AISettings/ZembAIModelSearchField.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/Status/ZembStatusIconButton.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal fieldRadius = 9;
constexpr qreal symbolPoints = 12;

}  // namespace

ZembAIModelSearchField::ZembAIModelSearchField(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    glass_ = new ZembCreditsSymbolView("magnifyingglass", symbolPoints, ZembGlassTokens::textMuted(), 0, this);
    glass_->setObjectName(QStringLiteral("searchGlass"));
    row->addWidget(glass_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setFont(ZembTextStyle::systemFont(12, QFont::Normal));
    field_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = field_->palette();
    // A transparent base lets the rounded fill painted by the parent show behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ZembGlassTokens::textPrimary());
    palette.setColor(QPalette::PlaceholderText, ZembGlassTokens::textMuted());
    field_->setPalette(palette);
    field_->setTextMargins(0, 0, 0, 0);
    // The whole field shows the ring while the line edit has focus.
    field_->installEventFilter(this);
    row->addWidget(field_, 1);

    clear_ = new ZembStatusIconButton(QStringLiteral("xmark.circle.fill"), symbolPoints, ZembGlassTokens::textMuted(),
                                      this);
    clear_->setObjectName(QStringLiteral("searchClear"));
    clear_->setCursor(Qt::PointingHandCursor);
    // A hidden widget takes no room in the layout, so the line edit reaches to the right margin
    // until there is text.
    clear_->hide();
    row->addWidget(clear_, 0, Qt::AlignVCenter);

    // textEdited fires for the user's edits but not for setText, which keeps setQuery silent;
    // textChanged would report both.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        emit queryEdited(text);
    });
    // clear() does not fire textEdited either, so the button is hidden and the empty query sent by
    // hand.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        field_->clear();
        clear_->hide();
        emit queryEdited(QString());
    });
}

void ZembAIModelSearchField::setQuery(const QString& query) {
    if (field_->text() != query)
        field_->setText(query);
    // Set even when the text already matched, so the button agrees with the query after each call.
    clear_->setVisible(!query.isEmpty());
}

void ZembAIModelSearchField::setPlaceholder(const QString& placeholder) {
    if (field_->placeholderText() != placeholder)
        field_->setPlaceholderText(placeholder);
}

bool ZembAIModelSearchField::eventFilter(QObject* watched, QEvent* event) {
    // The focus belongs to the child, so this widget would not repaint by itself. The event is
    // only watched: it goes on to the line edit as usual.
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void ZembAIModelSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ZembGlassShape::fillAndBorder(painter, QRectF(rect()), fieldRadius, ZembGlassTokens::surface2(),
                                  ZembGlassTokens::borderSubtle());
    // Drawn after the fill so that the ring stays on top, with its colour taken from the line
    // edit, which holds the focus.
    if (field_->hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), fieldRadius, ZembFocusRing::colour(*field_));
}
