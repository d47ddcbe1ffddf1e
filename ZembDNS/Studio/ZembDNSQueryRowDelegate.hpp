#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

// Draws one row of the live query stream (time, verdict, record type, domain with its
// upstream and rule or first answer, latency, inspect and one-click verdict buttons)
// without a widget per row. Every text is drawn as plain text.
class ZembDNSQueryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Button { inspect, block, allow };
    struct Layout {
        QRect time, badge, type, name, detail, latency, inspect;
        std::optional<QRect> verdict;  // none for rewritten rows
    };
    static constexpr int minimumRowHeight = 46;
    static constexpr int rowSpacing = 6;

    ZembDNSQueryRowDelegate(std::function<ZembLanguage()> language, QColor accent, QObject* parent = nullptr);

    // The faces of the domain line and of the detail line's two parts.
    const QFont& nameFont() const { return nameFont_; }
    const QFont& upstreamFont() const { return upstreamFont_; }
    const QFont& detailFont() const { return detailFont_; }
    // A row's height with the spacing below it, from the fonts' metrics.
    int rowHeight() const { return rowHeight_; }
    // The verdict badge's column: as wide as the language's widest badge needs, so no
    // language's verdict is cut; never narrower than the design's.
    static constexpr int leastBadgeColumn = 82;
    int badgeColumnWidth() const;
    // A verdict's badge: its text in the interface language, the font it is drawn in and its
    // box in a row's badge column.
    QString badgeText(DNSQueryAction action) const;
    const QFont& badgeFont() const { return badgeFont_; }
    QRect badgeBox(const QRect& column, DNSQueryAction action) const;
    // A row's latency in the interface language's figures ("0.4 ms", German "0,4 ms"), the
    // font it is drawn in, and its column: as wide as the language's widest latency needs.
    static constexpr int leastLatencyColumn = 56;
    QString latencyText(const DNSQueryLogEntry& entry) const;
    const QFont& latencyFont() const { return latencyFont_; }
    int latencyColumnWidth() const;
    // Where the parts of `entry` sit in a row drawn at `rect`.
    Layout layout(const QRect& rect, const DNSQueryLogEntry& entry) const;
    // The verdict button of a row by its recorded action: none, Allow or Block.
    static std::optional<Button> verdictButton(DNSQueryAction action);
    // Whether the rules block a name now. Given, a row offers what would change that (Allow
    // for a name blocked now, Block otherwise), not what its recorded answer was.
    void setBlocksNow(std::function<bool(const std::string& name)> blocksNow) { blocksNow_ = std::move(blocksNow); }
    // The verdict button `entry`'s row shows.
    std::optional<Button> verdictFor(const DNSQueryLogEntry& entry) const;
    QString buttonText(Button button) const;
    // The row's tooltip: the keys that act on the current row, after what the button
    // under the pointer does.
    QString toolTip(const DNSQueryLogEntry& entry, std::optional<Button> pointedAt = std::nullopt) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void buttonClicked(ZembDNSQueryRowDelegate::Button button, const QString& domain, const QString& recordType);

private:
    // A text of a row cut to its box once and shaped once, then drawn as it is: under a
    // flood of queries the same names, upstreams, answers and times fill row after row.
    enum class Part : quint8 { time, badge, name, upstream, detail, latency };
    struct ShapedKey {
        QString text;
        int width;  // the box it is cut to; -1: never cut
        Part part;
        bool operator==(const ShapedKey&) const = default;
    };
    friend size_t qHash(const ShapedKey& key, size_t seed) {
        return qHashMulti(seed, key.text, key.width, static_cast<int>(key.part));
    }
    struct Shaped {
        QStaticText text;
        Part part;
        int advance = 0;  // as QFontMetrics::horizontalAdvance gives it
    };
    // A copy (QStaticText is shared, so it costs a count): the next lookup may insert into
    // the cache, which moves its entries, or empty it, so no reference into it may be kept.
    Shaped shaped(Part part, const QString& text, int width = -1, Qt::TextElideMode elide = Qt::ElideRight) const;
    const QFont& font(Part part) const;
    // Draws `text` in its part's font as drawText(rect, alignment | Qt::AlignVCenter) would.
    void drawShaped(QPainter* painter, const QRect& rect, Qt::Alignment alignment, const Shaped& text) const;

    static QRect shownRow(const QStyleOptionViewItem& option);
    // A picture of `size` drawn once by `draw` and kept under `key`.
    const QPixmap& chrome(const QString& key, QSize size, qreal ratio,
                          const std::function<void(QPainter&, const QRect&)>& draw) const;
    void drawButton(QPainter* painter, const QRect& rect, Button button) const;

    std::function<ZembLanguage()> language_;
    std::function<bool(const std::string&)> blocksNow_;
    QColor accent_;
    QFont timeFont_, badgeFont_, typeFont_, nameFont_, upstreamFont_, detailFont_, latencyFont_, inspectFont_,
        verdictFont_;
    int nameHeight_ = 0;
    int detailHeight_ = 0;
    int rowHeight_ = minimumRowHeight;
    mutable QHash<QString, QPixmap> chrome_;
    mutable QHash<ShapedKey, Shaped> shaped_;
    mutable QHash<qint64, QString> times_;  // by the second
    mutable std::optional<ZembLanguage> timesLanguage_;  // the language `times_` is in
    mutable std::optional<std::pair<ZembLanguage, int>> badgeColumn_;  // for the language last asked
    mutable std::optional<std::pair<ZembLanguage, int>> latencyColumn_;
};
