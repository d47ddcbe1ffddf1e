#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Logging/ZembLogEntry.hpp"
#include "ZembKit/core/Versioning/ZembReleaseLogRecord.hpp"

// A one-colour label that shows its text literally: log lines and release notes come
// from outside and must never be read as markup.
QLabel* zembPlainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// The system's fixed-pitch font at a size in points and a weight.
QFont zembMonospacedFont(qreal points, QFont::Weight weight = QFont::Normal);

// One log entry on one row: time, level, [category], then the selectable message.
class ZembLogRow : public QWidget {
    Q_OBJECT

public:
    ZembLogRow(const ZembLogEntry& entry, const QColor& accent, QWidget* parent = nullptr);

    QLabel* timeLabel() const { return time_; }
    QLabel* levelLabel() const { return level_; }
    QLabel* categoryLabel() const { return category_; }
    QLabel* messageLabel() const { return message_; }

    // The time of day of an ISO-8601 timestamp: up to 8 characters after its "T", or the
    // first 8 characters when it has none.
    static QString timeText(const std::string& timestamp);
    static QColor levelColour(ZembLogLevel level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* time_;
    QLabel* level_;
    QLabel* category_;
    QLabel* message_;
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
