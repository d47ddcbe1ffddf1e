#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>
#include <array>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Logging/ZembLogEntry.hpp"
#include "ZembKit/core/Versioning/ZembReleaseLogRecord.hpp"

// A one-colour label that shows its text literally: log lines and release notes come
// from outside and must never be read as markup.
QLabel* zembPlainLabel(const QString& text, const QFont& font, const QColor& colour,
                       QWidget* parent = nullptr);
// The system's fixed-pitch font at a size in points and a weight.
QFont zembMonospacedFont(qreal points, QFont::Weight weight = QFont::Normal);

// One log entry on one row: time, level, [category], then the message wrapped to the
// remaining width. The row draws its texts itself and measures its height once per width,
// so a long log costs a text measurement per row, not a label layout per row and width.
// Pointing at the row lays a selectable label over the message, so its text can be
// selected as before; the row's accessible name is the whole line.
class ZembLogRow : public QWidget {
    Q_OBJECT

public:
    ZembLogRow(const ZembLogEntry& entry, const QColor& accent, QWidget* parent = nullptr);

    const QString& timeText() const { return time_; }
    const QString& levelText() const { return level_; }
    const QString& categoryText() const { return category_; }
    const QString& messageText() const { return message_; }
    QColor levelColour() const { return levelColour_; }
    // The selectable label over the message: none until the pointer first comes over the row.
    QLabel* messageLabel() const { return messageLabel_; }

    // The time of day of an ISO-8601 timestamp: up to 8 characters after its "T", or the
    // first 8 characters when it has none.
    static QString timeText(const std::string& timestamp);
    static QColor levelColour(ZembLogLevel level);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QRect messageRect(const QRect& row) const;

    QString time_, level_, category_, message_;
    QColor levelColour_, categoryColour_;
    QFont timeFont_, levelFont_, categoryFont_, messageFont_;
    QLabel* messageLabel_ = nullptr;
    // Heights by width, the few widths the layouts ask for, measured once each.
    struct Measure {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measure, 4> measures_;
    mutable std::size_t nextMeasure_ = 0;
    mutable int naturalWidth_ = -1;
};

// One release of the history: version, build and kind, date, summary and detail lines.
class ZembReleaseRow : public QWidget {
    Q_OBJECT

public:
    ZembReleaseRow(const ZembReleaseLogRecord& record, ZembLanguage language, const QColor& accent,
                   QWidget* parent = nullptr);

    const std::string& recordID() const { return id_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string id_;
};
