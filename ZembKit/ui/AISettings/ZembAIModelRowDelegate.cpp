/*
 * Lays out and paints one model row: a title line with name, chips, vendor and checkmark, then an
 * optional summary of up to two lines, then chips that wrap. Both sizeHint() and painting go
 * through layout(), so the height asked for and the drawing come from the same arithmetic. The
 * list model supplies the look of a row and takes a callback that measures it. Geometry is
 * relative to the row's top left corner, and paintLook() moves the painter there. A change of
 * spacing or font belongs in what layout() reads, or measure and drawing drift apart.
 */
#include "ZembKit/ui/AISettings/ZembAIModelRowDelegate.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal rowHorizontalPadding = 10;
constexpr qreal rowVerticalPadding = 8;
constexpr qreal stackSpacing = 5;
constexpr qreal titleSpacing = 6;
constexpr qreal minimumTitleGap = 4;
constexpr qreal checkmarkPoints = 13;
constexpr qreal chipSpacing = 5;
constexpr qreal chipLineSpacing = 4;
constexpr qreal chipHorizontalPadding = 6;
constexpr qreal chipVerticalPadding = 2;
constexpr qreal radius = 9;
constexpr int summaryLines = 2;
// The share of the title line a long vendor may always keep.
constexpr qreal vendorShare = 0.3;

// Breaks the text into at most summaryLines lines. A text that fits comes back whole, without the
// cost of a text layout.
QStringList wrapped(const QString& text, const QFont& font, qreal width) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return {text};
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's start and length are read, since setting it is
        // what lays the line out.
        line.setLineWidth(width);
        // With summaryLines at 2 this holds once one line is stored: the second line takes all the
        // remaining text, elided to the width, and the loop ends.
        if (lines.size() == summaryLines - 1) {
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

}  // namespace

// The fonts are made once and used for measuring as well as drawing, so the two agree.
ZembAIModelRowDelegate::ZembAIModelRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      titleFont_(ZembTextStyle::systemFont(12, QFont::DemiBold)),
      vendorFont_(ZembTextStyle::systemFont(10.5, QFont::Medium)),
      summaryFont_(ZembTextStyle::systemFont(11, QFont::Normal)),
      chipFont_(ZembTextStyle::systemFont(10, QFont::Medium)) {}

// Works from top to bottom, with y as the running edge. Without withLines the summary is not
// broken into lines, which a caller that needs only the height or the frame can do without; the
// height is the same either way.
ZembAIModelRowDelegate::Geometry ZembAIModelRowDelegate::layout(const ZembAIModelRowLook& look, qreal width,
                                                                bool withLines) const {
    Geometry geometry;
    const QFontMetricsF titleMetrics(titleFont_);
    const QFontMetricsF vendorMetrics(vendorFont_);
    const QFontMetricsF summaryMetrics(summaryFont_);
    const qreal left = rowHorizontalPadding;
    // Never left of the left edge, so a row narrower than its padding gets an inner width of 0 and
    // not a negative one.
    const qreal right = std::max(left, width - rowHorizontalPadding);
    const qreal inner = right - left;
    qreal y = rowGap + rowVerticalPadding;

    // The title line: the name (elided to what is left), its chips, a gap, the vendor and
    // the checkmark at the trailing edge.
    std::vector<QSizeF> titleChipSizes;
    qreal chipsWidth = 0;
    // The tallest of name, vendor, chips and checkmark sets the line's height, and each of them is
    // then centred in it.
    qreal lineHeight = std::max(titleMetrics.height(), vendorMetrics.height());
    for (const ZembAIChip& chip : look.titleChips) {
        titleChipSizes.push_back(chip.size(chipFont_, chipHorizontalPadding, chipVerticalPadding));
        // Each chip's width includes the gap before it, so chipsWidth is all the room the chips
        // take after the name.
        chipsWidth += titleChipSizes.back().width() + titleSpacing;
        lineHeight = std::max(lineHeight, titleChipSizes.back().height());
    }
    if (look.selected)
        lineHeight = std::max(lineHeight, checkmarkPoints);
    // The edge that moves left as parts are placed from the right: in a selected row 320 wide it
    // goes from 310 to 291, after 13 for the checkmark and 6 for the gap.
    qreal trailing = right;
    if (look.selected) {
        geometry.checkmark = QRectF(trailing - checkmarkPoints, y + (lineHeight - checkmarkPoints) / 2, checkmarkPoints,
                                    checkmarkPoints);
        trailing -= checkmarkPoints + titleSpacing;
    }
    // The name keeps its room: the vendor takes what the name and its chips leave, or at
    // least a share of the line, and elides past that.
    const qreal room = std::max<qreal>(0, trailing - left);
    const qreal nameNeed = std::ceil(titleMetrics.horizontalAdvance(look.title)) + chipsWidth + minimumTitleGap;
    // With a room of 300, a name that needs 150 leaves the vendor 150. A name that needs 250
    // leaves 50, so the share of 90 applies: a vendor 120 wide is elided to 90, and the name gives
    // up the difference.
    const qreal vendorRoom = std::max(room - nameNeed, room * vendorShare);
    const qreal vendorWidth = std::min(std::ceil(vendorMetrics.horizontalAdvance(look.vendor)), std::floor(vendorRoom));
    // The half point keeps a vendor that fits exactly from being elided by rounding; the name
    // below gets the same.
    geometry.shownVendor = vendorMetrics.elidedText(look.vendor, Qt::ElideRight, vendorWidth + 0.5);
    geometry.vendor = QRectF(trailing - vendorWidth, y + (lineHeight - vendorMetrics.height()) / 2, vendorWidth,
                             vendorMetrics.height());
    trailing = geometry.vendor.left() - minimumTitleGap;
    // Chips keep their full size, so it is the name that shrinks, down to a width of 0.
    const qreal titleRoom = std::max<qreal>(0, trailing - left - chipsWidth);
    const qreal titleWidth = std::min(std::ceil(titleMetrics.horizontalAdvance(look.title)), titleRoom);
    geometry.shownTitle = titleMetrics.elidedText(look.title, Qt::ElideRight, titleWidth + 0.5);
    geometry.title = QRectF(left, y + (lineHeight - titleMetrics.height()) / 2, titleWidth, titleMetrics.height());
    qreal x = geometry.title.right() + titleSpacing;
    for (const QSizeF& size : titleChipSizes) {
        geometry.titleChips.emplace_back(QPointF(x, y + (lineHeight - size.height()) / 2), size);
        x += size.width() + titleSpacing;
    }
    y += lineHeight;

    if (!look.summary.isEmpty()) {
        y += stackSpacing;
        // The same width test as in wrapped(), so the height is known without breaking the text. A
        // summary that does not fit on one line always reserves two.
        const int count = summaryMetrics.horizontalAdvance(look.summary) <= inner ? 1 : summaryLines;
        if (withLines)
            geometry.summaryLines = wrapped(look.summary, summaryFont_, inner);
        geometry.summary = QRectF(left, y, inner, count * summaryMetrics.lineSpacing());
        y += geometry.summary.height();
    }

    y += stackSpacing;
    std::vector<QSizeF> chipSizes;
    for (const ZembAIChip& chip : look.chips)
        chipSizes.push_back(chip.size(chipFont_, chipHorizontalPadding, chipVerticalPadding));
    // Must get the same sizes, width and spacings as place() below, or the reserved height would
    // not match the placed chips.
    const QSizeF chipsArea = ZembFlowLayout::measure(chipSizes, inner, chipSpacing, chipLineSpacing);
    const auto corners = ZembFlowLayout::place(chipSizes, QRectF(left, y, inner, chipsArea.height()), chipSpacing,
                                               chipLineSpacing);
    // Chips and rectangles share their index, which painting relies on to pair them; the title
    // chips work the same way.
    for (std::size_t index = 0; index < chipSizes.size(); ++index)
        geometry.chips.emplace_back(corners[index], chipSizes[index]);
    y += chipsArea.height() + rowVerticalPadding;

    // The frame leaves rowGap free above and below itself inside the item, so neighbouring rows
    // are two gaps apart if the view adds no spacing.
    geometry.frame = QRectF(0, rowGap, width, y - rowGap);
    geometry.height = std::ceil(y + rowGap);
    return geometry;
}

// An index of another model, such as a proxy, gives an empty size here and paints nothing below.
QSize ZembAIModelRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ZembAIModelRowListModel*>(index.model());
    if (!model)
        return {};
    // The height is measured for width_, not for the option's width, while painting uses the
    // item's real width. The two must agree, or a summary or chips that wrap differently would not
    // match the row's height. The width of 1 is only a placeholder.
    return {1, model->height(index.row(), width_, [this](const ZembAIModelRowLook& look) {
                return static_cast<int>(layout(look, width_, false).height);
            })};
}

void ZembAIModelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const auto* model = qobject_cast<const ZembAIModelRowListModel*>(index.model());
    if (!model)
        return;
    paintLook(*painter, model->look(index.row()), QRectF(option.rect));
    // The keyboard's row: the one arrows move to and Return or Space chooses.
    if (option.state & QStyle::State_HasFocus) {
        // The ring needs only the frame, so the summary is not broken into lines a second time. It
        // is drawn after the row and so lies on top.
        const Geometry geometry = layout(model->look(index.row()), option.rect.width(), false);
        ZembFocusRing::draw(*painter, geometry.frame.translated(option.rect.topLeft()), radius,
                            option.widget ? ZembFocusRing::colour(*option.widget) : option.palette.color(QPalette::Highlight));
    }
}

// Leaves the painter as it found it, since the translation and the fonts set here would otherwise
// carry over to the next row.
void ZembAIModelRowDelegate::paintLook(QPainter& painter, const ZembAIModelRowLook& look, const QRectF& item) const {
    const Geometry geometry = layout(look, item.width());
    painter.save();
    painter.translate(item.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    ZembGlassShape::fillAndBorder(painter, geometry.frame, radius, look.background, look.border);

    painter.setFont(titleFont_);
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.drawText(geometry.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, geometry.shownTitle);
    // A chip restores the painter after itself, so its font and pen do not reach the texts drawn
    // later.
    for (std::size_t index = 0; index < geometry.titleChips.size(); ++index)
        look.titleChips[index].paint(painter, geometry.titleChips[index], chipFont_);
    painter.setFont(vendorFont_);
    painter.setPen(ZembGlassTokens::textMuted());
    painter.drawText(geometry.vendor, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, geometry.shownVendor);
    if (geometry.checkmark)
        ZembSymbols::draw(painter, "checkmark.circle.fill", *geometry.checkmark, look.checkmarkColour);

    if (!geometry.summaryLines.isEmpty()) {
        painter.setFont(summaryFont_);
        painter.setPen(ZembGlassTokens::textSecondary());
        // The line spacing layout() counted with, so the lines fill exactly the height reserved
        // for them.
        const qreal lineSpacing = QFontMetricsF(summaryFont_).lineSpacing();
        QRectF line(geometry.summary.left(), geometry.summary.top(), geometry.summary.width(), lineSpacing);
        for (const QString& text : geometry.summaryLines) {
            painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
            line.translate(0, lineSpacing);
        }
    }
    for (std::size_t index = 0; index < geometry.chips.size(); ++index)
        look.chips[index].paint(painter, geometry.chips[index], chipFont_);
    painter.restore();
}
