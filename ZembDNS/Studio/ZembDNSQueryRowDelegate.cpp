#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>

#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

// The design's sizes are the kit's points (device-independent pixels), as in its text styles.
QFont mono(double size, QFont::Weight weight = QFont::Normal) { return zembDNSMonospacedFont(size, weight); }

QFont plain(double size, QFont::Weight weight = QFont::Normal) { return ZembTextStyle::systemFont(size, weight); }

// The space above and below the two lines inside a row's card, and between the lines.
constexpr int verticalPadding = 7;
constexpr int lineGap = 2;

void fillRounded(QPainter* painter, const QRectF& rect, double radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter->fillPath(path, fill);
}

// At most this many pictures are kept; past it the cache starts afresh.
constexpr int chromeLimit = 256;
// The same for shaped texts (a few kB each) and the time texts.
constexpr int shapedLimit = 2048;
constexpr int timesLimit = 128;

// As drawText with Qt::TextSingleLine: every line break shows as a space.
QString singleLine(QString text) {
    for (QChar& c : text) {
        if (c == QChar::LineFeed || c == QChar::CarriageReturn || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QChar::Space;
    }
    return text;
}

}  // namespace

ZembDNSQueryRowDelegate::ZembDNSQueryRowDelegate(std::function<ZembLanguage()> language, QColor accent,
                                                 QObject* parent)
    : QStyledItemDelegate(parent),
      language_(std::move(language)),
      accent_(accent),
      timeFont_(mono(10.5)),
      badgeFont_(mono(9.5, QFont::Bold)),
      typeFont_(mono(10.5, QFont::Bold)),
      nameFont_(mono(12.5, QFont::DemiBold)),
      upstreamFont_(plain(10.5)),
      detailFont_(mono(10.5)),
      latencyFont_(mono(11)),
      inspectFont_(plain(11)),
      verdictFont_(plain(11, QFont::DemiBold)) {
    // Loads the fonts now, while the tab is made, rather than in the first paint of a
    // flood of rows.
    for (const QFont* font : {&timeFont_, &badgeFont_, &typeFont_, &nameFont_, &upstreamFont_, &detailFont_,
                              &latencyFont_, &inspectFont_, &verdictFont_})
        (void)QFontMetrics(*font).horizontalAdvance(QStringLiteral("0Aa.:"));
    // The row is as tall as its two lines need in the fonts it is drawn in, never less
    // than the buttons beside them.
    nameHeight_ = QFontMetrics(nameFont_).height();
    detailHeight_ = std::max(QFontMetrics(upstreamFont_).height(), QFontMetrics(detailFont_).height());
    rowHeight_ = std::max(minimumRowHeight, 2 * verticalPadding + nameHeight_ + lineGap + detailHeight_ + rowSpacing);
}

const QPixmap& ZembDNSQueryRowDelegate::chrome(const QString& key, QSize size, qreal ratio,
                                               const std::function<void(QPainter&, const QRect&)>& draw) const {
    const QString fullKey = key + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                            QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio);
    if (const auto found = chrome_.find(fullKey); found != chrome_.end())
        return found.value();
    if (chrome_.size() >= chromeLimit)
        chrome_.clear();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRect(QPoint(0, 0), size));
    painter.end();
    return chrome_.insert(fullKey, picture).value();
}

const QFont& ZembDNSQueryRowDelegate::font(Part part) const {
    switch (part) {
        case Part::time: return timeFont_;
        case Part::badge: return badgeFont_;
        case Part::name: return nameFont_;
        case Part::upstream: return upstreamFont_;
        case Part::detail: return detailFont_;
        case Part::latency: return latencyFont_;
    }
    return nameFont_;
}

ZembDNSQueryRowDelegate::Shaped ZembDNSQueryRowDelegate::shaped(Part part, const QString& text, int width,
                                                                Qt::TextElideMode elide) const {
    ShapedKey key{text, std::max(width, -1), part};
    if (const auto found = shaped_.constFind(key); found != shaped_.cend())
        return found.value();
    if (shaped_.size() >= shapedLimit)
        shaped_.clear();
    const QFont& face = font(part);
    const QString line = singleLine(text);
    const QFontMetrics metrics(face);
    const QString shown = width < 0 ? line : metrics.elidedText(line, elide, width);
    Shaped made{QStaticText(shown), part, metrics.horizontalAdvance(shown)};
    made.text.setTextFormat(Qt::PlainText);
    made.text.setPerformanceHint(QStaticText::AggressiveCaching);
    made.text.prepare(QTransform(), face);
    return shaped_.insert(std::move(key), std::move(made)).value();
}

void ZembDNSQueryRowDelegate::drawShaped(QPainter* painter, const QRect& rect, Qt::Alignment alignment,
                                         const Shaped& text) const {
    const QSizeF size = text.text.size();
    const qreal x = alignment.testFlag(Qt::AlignRight) ? rect.x() + rect.width() - size.width() : rect.x();
    painter->setFont(font(text.part));
    painter->drawStaticText(QPointF(x, rect.y() + (rect.height() - size.height()) / 2), text.text);
}

void ZembDNSQueryRowDelegate::drawButton(QPainter* painter, const QRect& rect, Button button) const {
    const QString text = buttonText(button);
    const QFont& font = button == Button::inspect ? inspectFont_ : verdictFont_;
    painter->drawPixmap(rect.topLeft(),
                        chrome(QStringLiteral("button:") + text, rect.size(), painter->device()->devicePixelRatioF(),
                               [&](QPainter& p, const QRect& area) {
                                   QPainterPath path;
                                   path.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
                                   p.fillPath(path, ZembGlassTokens::surface2());
                                   p.setPen(QPen(ZembGlassTokens::borderSubtle(), 1));
                                   p.drawPath(path);
                                   p.setFont(font);
                                   p.setPen(ZembGlassTokens::textPrimary());
                                   p.drawText(area.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine,
                                              p.fontMetrics().elidedText(text, Qt::ElideRight, area.width() - 8));
                               }));
}

std::optional<ZembDNSQueryRowDelegate::Button> ZembDNSQueryRowDelegate::verdictButton(DNSQueryAction action) {
    switch (action) {
        case DNSQueryAction::rewritten: return std::nullopt;
        case DNSQueryAction::blocked: return Button::allow;
        default: return Button::block;
    }
}

std::optional<ZembDNSQueryRowDelegate::Button> ZembDNSQueryRowDelegate::verdictFor(const DNSQueryLogEntry& entry) const {
    if (entry.action == DNSQueryAction::rewritten || !blocksNow_)
        return verdictButton(entry.action);
    // A name blocked since its row came offers Allow, not a Block that would change nothing.
    return blocksNow_(entry.domain) ? Button::allow : Button::block;
}

QString ZembDNSQueryRowDelegate::toolTip(const DNSQueryLogEntry& entry, std::optional<Button> pointedAt) const {
    using ZembDNSStudioText::text;
    const ZembLanguage language = language_();
    const std::optional<Button> verdict = verdictFor(entry);
    const QString keys = !verdict ? text(language, "Keys: Return inspects", "Tuşlar: Return sorgular")
                         : *verdict == Button::block
                             ? text(language, "Keys: Return inspects, B blocks", "Tuşlar: Return sorgular, B engeller")
                             : text(language, "Keys: Return inspects, A allows", "Tuşlar: Return sorgular, A izin verir");
    if (pointedAt == Button::inspect)
        return text(language, "Inspect in dig Lookup", "dig İnceleyicide Sorgula") + QLatin1Char('\n') + keys;
    return keys;
}

QString ZembDNSQueryRowDelegate::buttonText(Button button) const {
    switch (button) {
        case Button::inspect: return QStringLiteral("⌕");
        case Button::block: return ZembDNSStudioText::text(language_(), "Block", "Engelle");
        case Button::allow: return ZembDNSStudioText::text(language_(), "Allow", "İzin Ver");
    }
    return {};
}

QString ZembDNSQueryRowDelegate::badgeText(DNSQueryAction action) const {
    return ZembDNSStudioText::actionBadge(action, language_());
}

int ZembDNSQueryRowDelegate::badgeColumnWidth() const {
    const ZembLanguage language = language_();
    if (badgeColumn_ && badgeColumn_->first == language)
        return badgeColumn_->second;
    int widest = leastBadgeColumn;
    for (const DNSQueryAction action :
         {DNSQueryAction::allowed, DNSQueryAction::blocked, DNSQueryAction::cached, DNSQueryAction::rewritten,
          DNSQueryAction::failed})
        widest = std::max(widest,
                          shaped(Part::badge, ZembDNSStudioText::actionBadge(action, language)).advance + 12);
    badgeColumn_ = std::pair(language, widest);
    return widest;
}

QString ZembDNSQueryRowDelegate::latencyText(const DNSQueryLogEntry& entry) const {
    return ZembDNSStudioText::rowLatency(entry, language_());
}

int ZembDNSQueryRowDelegate::latencyColumnWidth() const {
    const ZembLanguage language = language_();
    if (latencyColumn_ && latencyColumn_->first == language)
        return latencyColumn_->second;
    // Up to four digits before "ms" and one after a decimal mark below a millisecond, each
    // digit tried, as the language writes them: its digits need not share one width.
    int widest = leastLatencyColumn;
    for (int digit = 0; digit <= 9; ++digit) {
        for (const double latency : {digit / 10.0, digit * 1111.0}) {
            DNSQueryLogEntry entry;
            entry.latencyMs = latency;
            widest = std::max(widest, shaped(Part::latency, ZembDNSStudioText::rowLatency(entry, language)).advance);
        }
    }
    latencyColumn_ = std::pair(language, widest);
    return widest;
}

QRect ZembDNSQueryRowDelegate::badgeBox(const QRect& column, DNSQueryAction action) const {
    const int width = shaped(Part::badge, badgeText(action)).advance + 12;
    return QRect(column.left(), column.center().y() - 9, std::min(column.width(), width), 18);
}

ZembDNSQueryRowDelegate::Layout ZembDNSQueryRowDelegate::layout(const QRect& rect, const DNSQueryLogEntry& entry) const {
    // The last pixels of each row are the spacing between rows.
    const QRect row = rect.adjusted(10, verticalPadding, -10, -verticalPadding - rowSpacing);
    Layout out;
    int left = row.left();
    const auto take = [&](int width) {
        QRect part(left, row.top(), width, row.height());
        left += width + 10;
        return part;
    };
    out.time = take(70);  // fits "HH:mm:ss" at the monospaced size
    out.badge = take(badgeColumnWidth());
    out.type = take(52);
    int right = row.right() + 1;
    if (const auto verdict = verdictFor(entry)) {
        const int width = QFontMetrics(verdictFont_).horizontalAdvance(buttonText(*verdict)) + 20;
        out.verdict = QRect(right - width, row.center().y() - 11, width, 22);
        right -= width + 10;
    }
    out.inspect = QRect(right - 28, row.center().y() - 11, 28, 22);
    right -= 28 + 10;
    const int latencyWidth = latencyColumnWidth();
    out.latency = QRect(right - latencyWidth, row.top(), latencyWidth, row.height());
    right -= latencyWidth + 10;
    const QRect nameColumn(left, row.top(), std::max(0, right - left), row.height());
    const int nameTop = nameColumn.top() + std::max(0, (nameColumn.height() - nameHeight_ - lineGap - detailHeight_) / 2);
    out.name = QRect(nameColumn.left(), nameTop, nameColumn.width(), nameHeight_);
    out.detail = QRect(nameColumn.left(), nameTop + nameHeight_ + lineGap, nameColumn.width(), detailHeight_);
    return out;
}

QRect ZembDNSQueryRowDelegate::shownRow(const QStyleOptionViewItem& option) {
    // A list keeps the rows' width from its last layout for a moment after it narrows: the
    // row ends where the list's viewport does, so its buttons stay in sight.
    QRect row = option.rect;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        row.setRight(std::min(row.right(), view->viewport()->width() - 1));
    return row;
}

QSize ZembDNSQueryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: a list row is as wide as the list shows. The option's rect is the
    // whole list's when the hint is asked, its vertical scroll bar included, and a list
    // lays its rows out again only when its height changes: a hint of that width made the
    // rows a scroll bar wider than the list once the scroll bar came (as when the Top
    // Blocked Domains card took height from the stream), and the list scrolled sideways.
    return {0, rowHeight_};
}

void ZembDNSQueryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const ZembDNSQueryStreamModel*>(index.model());
    if (!model)
        return;
    const DNSQueryLogEntry& entry = model->entry(index.row());
    const ZembLanguage language = language_();
    const QRect rowRect = shownRow(option);
    const Layout parts = layout(rowRect, entry);

    // The shapes and the fixed texts are pictures drawn once and then copied: rows come
    // and go many times a second, and antialiased shapes are the dearest part of a row.
    painter->save();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect card = rowRect.adjusted(0, 0, 0, -rowSpacing);
    painter->drawPixmap(card.topLeft(), chrome(QStringLiteral("card"), card.size(), ratio, [](QPainter& p, const QRect& area) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        p.fillPath(shape, ZembGlassTokens::surface1());
        p.setPen(QPen(zembDNSFaded(ZembGlassTokens::borderSubtle(), 0.6), 1));
        p.drawPath(shape);
    }));

    const qint64 second =
        std::chrono::floor<std::chrono::seconds>(entry.timestamp.time_since_epoch()).count();
    if (timesLanguage_ != language) {  // the times are in the language's digits
        times_.clear();
        timesLanguage_ = language;
    }
    auto time = times_.constFind(second);
    if (time == times_.cend()) {
        if (times_.size() >= timesLimit)
            times_.clear();
        time = times_.insert(second, ZembDNSStudioText::time(entry.timestamp, language));
    }
    painter->setPen(ZembGlassTokens::textMuted());
    drawShaped(painter, parts.time, Qt::AlignLeft, shaped(Part::time, time.value()));

    const QColor badgeColor = ZembDNSStudioText::actionColor(entry.action, accent_);
    const QString badge = ZembDNSStudioText::actionBadge(entry.action, language);
    const QRect badgeBox = this->badgeBox(parts.badge, entry.action);
    painter->drawPixmap(badgeBox.topLeft(),
                        chrome(QStringLiteral("badge:") + badgeColor.name(QColor::HexArgb) + badge, badgeBox.size(), ratio,
                               [&](QPainter& p, const QRect& area) {
                                   fillRounded(&p, area, 5, zembDNSFaded(badgeColor, 0.16));
                                   p.setFont(badgeFont_);
                                   p.setPen(badgeColor);
                                   // The column fits the language's badges; a narrower one
                                   // (a row cut short) ends it in an ellipsis.
                                   p.drawText(area.adjusted(3, 0, -3, 0), Qt::AlignCenter | Qt::TextSingleLine,
                                              p.fontMetrics().elidedText(badge, Qt::ElideRight, area.width() - 6));
                               }));

    const QRect typeBox(parts.type.left(), parts.type.center().y() - 9, parts.type.width(), 18);
    const QString type = QString::fromStdString(entry.recordType);
    painter->drawPixmap(typeBox.topLeft(), chrome(QStringLiteral("type:") + type, typeBox.size(), ratio,
                                                  [&](QPainter& p, const QRect& area) {
                                                      fillRounded(&p, area, 5, zembDNSFaded(accent_, 0.14));
                                                      p.setFont(typeFont_);
                                                      p.setPen(accent_);
                                                      p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, type);
                                                  }));

    // A name too long for its column is cut in the middle, keeping its registrable end.
    painter->setPen(ZembGlassTokens::textPrimary());
    drawShaped(painter, parts.name, Qt::AlignLeft,
               shaped(Part::name, QString::fromStdString(entry.domain), parts.name.width(), Qt::ElideMiddle));
    const QString upstream = ZembDNSStudioText::rowUpstream(entry.upstreamName, language);
    const int upstreamWidth = std::min(parts.detail.width(), shaped(Part::upstream, upstream).advance);
    painter->setPen(ZembGlassTokens::textSecondary());
    drawShaped(painter, parts.detail, Qt::AlignLeft, shaped(Part::upstream, upstream, parts.detail.width()));
    const QString detail = ZembDNSStudioText::rowDetail(entry);
    if (!detail.isEmpty()) {
        const QRect rest = parts.detail.adjusted(upstreamWidth + 8, 0, 0, 0);
        painter->setPen(ZembDNSStudioText::rowDetailColor(entry));
        drawShaped(painter, rest, Qt::AlignLeft, shaped(Part::detail, detail, std::max(0, rest.width())));
    }

    painter->setPen(ZembGlassTokens::textSecondary());
    drawShaped(painter, parts.latency, Qt::AlignRight,
               shaped(Part::latency, ZembDNSStudioText::rowLatency(entry, language)));

    drawButton(painter, parts.inspect, Button::inspect);
    if (parts.verdict)
        drawButton(painter, *parts.verdict, *verdictFor(entry));
    // The current row of the focused list: where B, A and Return act.
    if (option.state.testFlag(QStyle::State_HasFocus) && option.widget)
        ZembFocusRing::draw(*painter, QRectF(card), 9, ZembFocusRing::colour(*option.widget));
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
    const Layout parts = layout(shownRow(option), entry);
    const QPoint at = mouse->position().toPoint();
    const QString domain = QString::fromStdString(entry.domain);
    const QString type = QString::fromStdString(entry.recordType);
    if (parts.inspect.contains(at)) {
        emit buttonClicked(Button::inspect, domain, type);
        return true;
    }
    if (parts.verdict && parts.verdict->contains(at)) {
        emit buttonClicked(*verdictFor(entry), domain, type);
        return true;
    }
    return false;
}

bool ZembDNSQueryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* stream = qobject_cast<const ZembDNSQueryStreamModel*>(index.model());
    if (!stream || !event || !view || event->type() != QEvent::ToolTip || index.row() >= stream->rowCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const DNSQueryLogEntry& entry = stream->entry(index.row());
    const Layout parts = layout(shownRow(option), entry);
    const bool onInspect = parts.inspect.contains(event->pos());
    QToolTip::showText(event->globalPos(), toolTip(entry, onInspect ? std::optional(Button::inspect) : std::nullopt),
                       view->viewport(), option.rect);
    return true;
}
