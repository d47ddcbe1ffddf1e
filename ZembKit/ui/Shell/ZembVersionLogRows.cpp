#include "ZembKit/ui/Shell/ZembVersionLogRows.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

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

QFont zembMonospacedFont(qreal points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(ZembTextStyle::systemFont(points, weight).pointSizeF());
    font.setWeight(weight);
    return font;
}

namespace {

void fixWidth(QLabel* label, int width) {
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace

ZembLogRow::ZembLogRow(const ZembLogEntry& entry, const QColor& accent, QWidget* parent) : QWidget(parent) {
    setObjectName("zembLogRow");
    // A log line is written left to right (times, levels, the program's own words).
    ZembQtLayoutDirection::keepLeftToRight(*this);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(8);
    QColor category = accent;
    category.setAlphaF(category.alphaF() * 0.9f);
    time_ = zembPlainLabel(timeText(entry.timestamp), zembMonospacedFont(10), ZembGlassTokens::textMuted(), this);
    level_ = zembPlainLabel(QString::fromStdString(entry.level.label()), zembMonospacedFont(9.5, QFont::Bold),
                            levelColour(entry.level), this);
    category_ = zembPlainLabel("[" + QString::fromStdString(entry.category) + "]", zembMonospacedFont(10),
                               category, this);
    message_ =
        zembPlainLabel(QString::fromStdString(entry.message), ZembTextStyle::systemFont(11, QFont::Normal),
                       ZembGlassTokens::textPrimary(), this);
    fixWidth(time_, 66);
    fixWidth(level_, 42);
    fixWidth(category_, 82);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message_->setWordWrap(true);  // after the size policy, which would drop its height-for-width
    for (QLabel* label : {time_, level_, category_, message_})
        layout->addWidget(label);
}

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
    return ZembGlassTokens::textMuted();
}

void ZembLogRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ZembGlassTokens::surface1();
    fill.setAlphaF(fill.alphaF() * 0.65f);
    painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 6), fill);
}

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
    auto* build = zembPlainLabel("Build " + QString::number(record.toBuild) + " · " +
                                     QString::fromStdString(record.bumpKind) + "/" +
                                     QString::fromStdString(record.section),
                                 zembMonospacedFont(caption2Points), ZembGlassTokens::textSecondary(), this);
    build->setObjectName("zembReleaseBuild");
    auto* date = zembPlainLabel(QString::fromStdString(record.shortDate()),
                                zembMonospacedFont(caption2Points), ZembGlassTokens::textMuted(), this);
    date->setObjectName("zembReleaseDate");
    head->addWidget(version);
    head->addWidget(build);
    head->addStretch(1);
    head->addWidget(date);
    column->addLayout(head);

    const std::string summary = record.localizedSummary(language);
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
        label->setWordWrap(true);
        column->addWidget(label);
    }
}

void ZembReleaseRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 10), ZembGlassTokens::surface1());
}
