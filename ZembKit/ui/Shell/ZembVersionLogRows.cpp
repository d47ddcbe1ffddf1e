/*
 * Provides the rows for the release history and the runtime log, along with the plain label and
 * monospaced font helpers they share. A log row paints its columns by hand and measures its own
 * height for a given width, since a long list of entries would otherwise need several labels per
 * row. It creates a real label for the message when the pointer first enters, and from then on
 * leaves the message to that label. A release row is built from ordinary labels in layouts and
 * paints just its plate. Both copy what they need from the record at construction.
 */
#include "ZembKit/ui/Shell/ZembVersionLogRows.hpp"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

// Plain format makes markup in the text appear as typed: a message containing <b> shows those
// characters instead of turning bold. The colour goes into both text roles of the palette. The
// parent owns the label.
QLabel* zembPlainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
    return label;
}

// Takes the family from the system's fixed font and the size from ZembTextStyle::systemFont, so
// monospaced and ordinary text asked for with the same points come out at the same point size.
QFont zembMonospacedFont(qreal points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(ZembTextStyle::systemFont(points, weight).pointSizeF());
    font.setWeight(weight);
    return font;
}

namespace {

// The row's frame: margins 6 across and 3 down, 8 between columns, the first three fixed.
constexpr int rowMarginX = 6;
constexpr int rowMarginY = 3;
constexpr int columnSpacing = 8;
constexpr int timeWidth = 66;
constexpr int levelWidth = 42;
constexpr int categoryWidth = 82;
// Adds up to 6 + 66 + 8 + 42 + 8 + 82 + 8 = 220. paintEvent steps through the same widths, so a
// new or resized column must be changed in both places.
constexpr int messageLeft =
    rowMarginX + timeWidth + columnSpacing + levelWidth + columnSpacing + categoryWidth + columnSpacing;
constexpr int leastMessageWidth = 120;
// Shared by measuring and painting. If the two used different flags, the text could wrap
// differently from what the row's height allows for.
constexpr int messageFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

// Texts, colours and fonts are prepared once, so painting and measuring do not convert the entry
// again. The entry itself is not kept.
ZembLogRow::ZembLogRow(const ZembLogEntry& entry, const QColor& accent, QWidget* parent)
    : QWidget(parent),
      time_(timeText(entry.timestamp)),
      level_(QString::fromStdString(entry.level.label())),
      category_("[" + QString::fromStdString(entry.category) + "]"),
      message_(QString::fromStdString(entry.message)),
      levelColour_(levelColour(entry.level)),
      categoryColour_(accent),
      timeFont_(zembMonospacedFont(10)),
      levelFont_(zembMonospacedFont(9.5, QFont::Bold)),
      categoryFont_(zembMonospacedFont(10)),
      messageFont_(ZembTextStyle::systemFont(11, QFont::Normal)) {
    setObjectName("zembLogRow");
    // A log line is written left to right (times, levels, the program's own words).
    ZembQtLayoutDirection::keepLeftToRight(*this);
    setAttribute(Qt::WA_TranslucentBackground);
    // Scales the accent's own opacity instead of replacing it: an opaque accent becomes 0.9, one
    // at 0.5 becomes 0.45.
    categoryColour_.setAlphaF(categoryColour_.alphaF() * 0.9f);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts to ask heightForWidth; without it a wrapped message would not make the row
    // taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The columns are painted, not labels, so assistive tools need the row's text given to them
    // here.
    setAccessibleName(time_ + " " + level_ + " " + category_ + " " + message_);
}

// Returns the taller of the fixed columns and the wrapped message, plus 3 above and below. At
// width 520 the message gets 520 - 220 - 6 = 294; if it wraps to a height of 28 and the columns
// need 14, the row is 34 high. Results are kept by width and not cleared here, so the message and
// fonts must stay as constructed.
int ZembLogRow::heightForWidth(int width) const {
    for (const Measure& measure : measures_)
        if (measure.width == width)
            return measure.height;
    // A row narrower than its fixed part would give zero or less, so the message keeps a width of
    // at least 1.
    const int messageWidth = std::max(1, width - messageLeft - rowMarginX);
    const int columns = std::max({QFontMetrics(timeFont_).height(), QFontMetrics(levelFont_).height(),
                                  QFontMetrics(categoryFont_).height()});
    // The very tall box puts no practical limit on the height, so the result depends on the
    // wrapping alone.
    const int message =
        QFontMetrics(messageFont_).boundingRect(0, 0, messageWidth, 1 << 20, messageFlags, message_).height();
    // The layouts above ask for the hint's width and the given one by turns: keep both.
    measures_[nextMeasure_] = {width, std::max(columns, message) + 2 * rowMarginY};
    const int height = measures_[nextMeasure_].height;
    // Goes round the slots, so a new width overwrites the oldest result.
    nextMeasure_ = (nextMeasure_ + 1) % measures_.size();
    return height;
}

QSize ZembLogRow::sizeHint() const {
    // A negative value means not measured yet. The natural width holds the message on one line: an
    // advance of 100 gives 220 + 100 + 6 = 326.
    if (naturalWidth_ < 0)
        naturalWidth_ = messageLeft + QFontMetrics(messageFont_).horizontalAdvance(message_) + rowMarginX;
    return {naturalWidth_, heightForWidth(naturalWidth_)};
}

// Leaves the message 120 wide, which makes 220 + 120 + 6 = 346; the height is the one the wrapped
// text needs at that width.
QSize ZembLogRow::minimumSizeHint() const {
    const int width = messageLeft + leastMessageWidth + rowMarginX;
    return {width, heightForWidth(width)};
}

// Used for the painted message and for the label that replaces it, so the text keeps its place
// when one gives way to the other. A row of 600 by 40 gives a box at 220, 3 of 374 by 34.
QRect ZembLogRow::messageRect(const QRect& row) const {
    return QRect(messageLeft, rowMarginY, std::max(1, row.width() - messageLeft - rowMarginX),
                 std::max(1, row.height() - 2 * rowMarginY));
}

// The message label is in no layout, so it has to be moved by hand when the row changes size.
void ZembLogRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (messageLabel_)
        messageLabel_->setGeometry(messageRect(rect()));
}

// The label stays after the pointer leaves, so this work is done once per row.
void ZembLogRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (messageLabel_)
        return;
    // Made when first pointed at: the one row under the pointer pays for a selectable text.
    messageLabel_ = zembPlainLabel(message_, messageFont_, ZembGlassTokens::textPrimary(), this);
    messageLabel_->setObjectName("zembLogMessage");
    messageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageLabel_->setWordWrap(true);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel_->setGeometry(messageRect(rect()));
    // A child added to a widget that is already visible stays hidden until it is shown.
    messageLabel_->show();
    // Repaints the row without its painted message, which would otherwise remain under the label's
    // text.
    update();
}

// Takes the eight characters after the T, so a timestamp ending in T12:34:56.789Z gives 12:34:56.
// Without a T the first eight characters are used. A shorter or empty timestamp gives what there
// is and does not throw.
QString ZembLogRow::timeText(const std::string& timestamp) {
    const std::size_t t = timestamp.find('T');
    const std::string time = t == std::string::npos ? timestamp.substr(0, 8) : timestamp.substr(t + 1, 8);
    return QString::fromStdString(time);
}

QColor ZembLogRow::levelColour(ZembLogLevel level) {
    switch (level) {
    case ZembLogLevel::debug:
        return ZembGlassTokens::textMuted();
    case ZembLogLevel::info:
        return ZembGlassTokens::success();
    case ZembLogLevel::warn:
        return ZembGlassTokens::warning();
    case ZembLogLevel::error:
        return ZembGlassTokens::danger();
    }
    // Reached for a level that matches none of the cases; it looks like debug.
    return ZembGlassTokens::textMuted();
}

// Draws the plate, the three fixed columns and, while there is no message label, the message.
void ZembLogRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ZembGlassTokens::surface1();
    fill.setAlphaF(fill.alphaF() * 0.65f);
    painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 6), fill);
    painter.setLayoutDirection(Qt::LeftToRight);
    const int textHeight = height() - 2 * rowMarginY;
    // Saving and restoring the painter confines the clip to its column; otherwise it would also
    // cut the columns and the message drawn afterwards.
    const auto column = [&](int left, int width, const QFont& font, const QColor& colour,
                            const QString& text) {
        const QRect box(left, rowMarginY, width, textHeight);
        painter.save();
        painter.setClipRect(box);  // a fixed column cuts what does not fit, as a label of that width does
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter.restore();
    };
    // The columns start at 6, 80 and 130, and the message at 220.
    int left = rowMarginX;
    column(left, timeWidth, timeFont_, ZembGlassTokens::textMuted(), time_);
    left += timeWidth + columnSpacing;
    column(left, levelWidth, levelFont_, levelColour_, level_);
    left += levelWidth + columnSpacing;
    column(left, categoryWidth, categoryFont_, categoryColour_, category_);
    if (!messageLabel_) {
        painter.setFont(messageFont_);
        painter.setPen(ZembGlassTokens::textPrimary());
        painter.drawText(messageRect(rect()), messageFlags, message_);
    }
}

// Lays out a heading line with version, build and date, then the summary and one label per detail.
// Texts are fixed for the given language, so another language needs a new row.
ZembReleaseRow::ZembReleaseRow(const ZembReleaseLogRecord& record, ZembLanguage language, const QColor& accent,
                               QWidget* parent)
    : QWidget(parent), id_(record.id()) {
    setObjectName("zembReleaseRow");
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const QFont caption2 = ZembTextStyle::font(ZembTextStyle::caption2);
    const qreal caption2Points = ZembTextStyle::metrics(ZembTextStyle::caption2).points;
    auto* version = zembPlainLabel(
        "v" + QString::fromStdString(record.toVersion),
        zembMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::subheadline).points, QFont::Bold), accent,
        this);
    version->setObjectName("zembReleaseVersion");
    // Build 45 with kind K and section S reads "Build 45 · K/S".
    auto* build = zembPlainLabel("Build " + QString::number(record.toBuild) + " · " +
                                     QString::fromStdString(record.bumpKind) + "/" +
                                     QString::fromStdString(record.section),
                                 zembMonospacedFont(caption2Points), ZembGlassTokens::textSecondary(), this);
    build->setObjectName("zembReleaseBuild");
    // The version and build stay as released; the day is a figure read in the language's digits.
    auto* date = zembPlainLabel(QString::fromStdString(ZembNumberText::digits(language, record.shortDate())),
                                zembMonospacedFont(caption2Points), ZembGlassTokens::textMuted(), this);
    date->setObjectName("zembReleaseDate");
    head->addWidget(version);
    head->addWidget(build);
    head->addStretch(1);
    head->addWidget(date);
    column->addLayout(head);

    const std::string summary = record.localizedSummary(language);
    // An empty summary gets no label, as an empty one would still take up a line and the spacing
    // around it.
    if (!summary.empty()) {
        auto* label = zembPlainLabel(QString::fromStdString(summary),
                                     ZembTextStyle::font(ZembTextStyle::caption, QFont::Medium),
                                     ZembGlassTokens::textPrimary(), this);
        label->setObjectName("zembReleaseSummary");
        label->setWordWrap(true);
        column->addWidget(label);
    }
    for (const std::string& line : record.localizedDetails(language)) {
        auto* label = zembPlainLabel("• " + QString::fromStdString(line), caption2,
                                     ZembGlassTokens::textSecondary(), this);
        label->setObjectName("zembReleaseDetail");
        // Long details wrap within the row instead of widening the list.
        label->setWordWrap(true);
        column->addWidget(label);
    }
}

// The labels are children and are drawn over this plate.
void ZembReleaseRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 10), ZembGlassTokens::surface1());
}
