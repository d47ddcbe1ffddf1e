#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

QFont mono(double size, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QFont plain(double size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

void fillRounded(QPainter* painter, const QRectF& rect, double radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter->fillPath(path, fill);
}

void drawGlassButton(QPainter* painter, const QRect& rect, const QString& text, const QFont& font) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter->fillPath(path, ZembGlassTokens::surface2());
    painter->setPen(QPen(ZembGlassTokens::borderSubtle(), 1));
    painter->drawPath(path);
    painter->setFont(font);
    painter->setPen(ZembGlassTokens::textPrimary());
    painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace

ZembDNSQueryRowDelegate::ZembDNSQueryRowDelegate(std::function<ZembLanguage()> language, QColor accent,
                                                 QObject* parent)
    : QStyledItemDelegate(parent), language_(std::move(language)), accent_(accent) {}

std::optional<ZembDNSQueryRowDelegate::Button> ZembDNSQueryRowDelegate::verdictButton(DNSQueryAction action) {
    switch (action) {
        case DNSQueryAction::rewritten: return std::nullopt;
        case DNSQueryAction::blocked: return Button::allow;
        default: return Button::block;
    }
}

QString ZembDNSQueryRowDelegate::buttonText(Button button) const {
    switch (button) {
        case Button::inspect: return QStringLiteral("⌕");
        case Button::block: return ZembDNSStudioText::text(language_(), "Block", "Engelle");
        case Button::allow: return ZembDNSStudioText::text(language_(), "Allow", "İzin Ver");
    }
    return {};
}

ZembDNSQueryRowDelegate::Layout ZembDNSQueryRowDelegate::layout(const QRect& rect, const DNSQueryLogEntry& entry) const {
    // The last pixels of each row are the spacing between rows.
    const QRect row = rect.adjusted(10, 7, -10, -7 - rowSpacing);
    Layout out;
    int left = row.left();
    const auto take = [&](int width) {
        QRect part(left, row.top(), width, row.height());
        left += width + 10;
        return part;
    };
    out.time = take(70);  // fits "HH:mm:ss" at the monospaced size
    out.badge = take(82);
    out.type = take(52);
    int right = row.right() + 1;
    if (const auto verdict = verdictButton(entry.action)) {
        const int width = QFontMetrics(plain(11, QFont::DemiBold)).horizontalAdvance(buttonText(*verdict)) + 20;
        out.verdict = QRect(right - width, row.center().y() - 11, width, 22);
        right -= width + 10;
    }
    out.inspect = QRect(right - 28, row.center().y() - 11, 28, 22);
    right -= 28 + 10;
    out.latency = QRect(right - 56, row.top(), 56, row.height());
    right -= 56 + 10;
    const QRect nameColumn(left, row.top(), std::max(0, right - left), row.height());
    out.name = nameColumn.adjusted(0, 0, 0, -row.height() / 2);
    out.detail = nameColumn.adjusted(0, row.height() / 2, 0, 0);
    return out;
}

QSize ZembDNSQueryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight};
}

void ZembDNSQueryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const ZembDNSQueryStreamModel*>(index.model());
    if (!model)
        return;
    const DNSQueryLogEntry& entry = model->entry(index.row());
    const ZembLanguage language = language_();
    const Layout parts = layout(option.rect, entry);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5 - rowSpacing);
    QPainterPath shape;
    shape.addRoundedRect(card, 9, 9);
    painter->fillPath(shape, ZembGlassTokens::surface1());
    painter->setPen(QPen(withAlpha(ZembGlassTokens::borderSubtle(), 0.6), 1));
    painter->drawPath(shape);

    painter->setFont(mono(10.5));
    painter->setPen(ZembGlassTokens::textMuted());
    painter->drawText(parts.time, Qt::AlignLeft | Qt::AlignVCenter, ZembDNSStudioText::time(entry.timestamp));

    const QColor badgeColor = ZembDNSStudioText::actionColor(entry.action, accent_);
    const QString badge = ZembDNSStudioText::actionBadge(entry.action, language);
    const QFont badgeFont = mono(9.5, QFont::Bold);
    const QRect badgeBox(parts.badge.left(), parts.badge.center().y() - 9,
                         std::min(parts.badge.width(), QFontMetrics(badgeFont).horizontalAdvance(badge) + 12), 18);
    fillRounded(painter, badgeBox, 5, withAlpha(badgeColor, 0.16));
    painter->setFont(badgeFont);
    painter->setPen(badgeColor);
    painter->drawText(badgeBox, Qt::AlignCenter | Qt::TextSingleLine, badge);

    const QRect typeBox(parts.type.left(), parts.type.center().y() - 9, parts.type.width(), 18);
    fillRounded(painter, typeBox, 5, withAlpha(accent_, 0.14));
    painter->setFont(mono(10.5, QFont::Bold));
    painter->setPen(accent_);
    painter->drawText(typeBox, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(entry.recordType));

    // A name too long for its column is cut in the middle, keeping its registrable end.
    const QFont nameFont = mono(12.5, QFont::DemiBold);
    painter->setFont(nameFont);
    painter->setPen(ZembGlassTokens::textPrimary());
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(nameFont).elidedText(QString::fromStdString(entry.domain), Qt::ElideMiddle,
                                                        parts.name.width()));
    const QFont upstreamFont = plain(10.5);
    const QString upstream = QString::fromStdString(entry.upstreamName);
    const int upstreamWidth = std::min(parts.detail.width(), QFontMetrics(upstreamFont).horizontalAdvance(upstream));
    painter->setFont(upstreamFont);
    painter->setPen(ZembGlassTokens::textSecondary());
    painter->drawText(parts.detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(upstreamFont).elidedText(upstream, Qt::ElideRight, parts.detail.width()));
    const QString detail = ZembDNSStudioText::rowDetail(entry);
    if (!detail.isEmpty()) {
        const QRect rest = parts.detail.adjusted(upstreamWidth + 8, 0, 0, 0);
        const QFont detailFont = mono(10.5);
        painter->setFont(detailFont);
        painter->setPen(ZembDNSStudioText::rowDetailColor(entry));
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, std::max(0, rest.width())));
    }

    painter->setFont(mono(11));
    painter->setPen(ZembGlassTokens::textSecondary());
    painter->drawText(parts.latency, Qt::AlignRight | Qt::AlignVCenter,
                      QString::fromStdString(entry.formattedLatency()));

    drawGlassButton(painter, parts.inspect, buttonText(Button::inspect), plain(11));
    if (parts.verdict)
        drawGlassButton(painter, *parts.verdict, buttonText(*verdictButton(entry.action)), plain(11, QFont::DemiBold));
    painter->restore();
}

bool ZembDNSQueryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                          const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* stream = qobject_cast<const ZembDNSQueryStreamModel*>(model);
    if (!stream || event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const DNSQueryLogEntry& entry = stream->entry(index.row());
    const Layout parts = layout(option.rect, entry);
    const QPoint at = mouse->position().toPoint();
    const QString domain = QString::fromStdString(entry.domain);
    const QString type = QString::fromStdString(entry.recordType);
    if (parts.inspect.contains(at)) {
        emit buttonClicked(Button::inspect, domain, type);
        return true;
    }
    if (parts.verdict && parts.verdict->contains(at)) {
        emit buttonClicked(*verdictButton(entry.action), domain, type);
        return true;
    }
    return false;
}
