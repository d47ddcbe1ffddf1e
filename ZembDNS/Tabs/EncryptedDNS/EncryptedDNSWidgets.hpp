#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

// The Encrypted DNS tab's small painted pieces.

// A summary chip: a bold monospaced caption (9.5 pt, textMuted) and value (10.5 pt, in its
// colour), spacing 4, inset 8 × 4 on surface2 with corner radius 6. Both texts are drawn
// as plain text.
class EncryptedDNSChip final : public QWidget {
    Q_OBJECT

public:
    EncryptedDNSChip(const QString& caption, const QString& value, const QColor& colour, QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    QString value() const { return value_; }
    QColor colour() const { return colour_; }
    void set(const QString& caption, const QString& value, const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QString value_;
    QColor colour_;
};

// A latency bar: a surface1 track of corner radius 6 over the whole width, 14 high, and on
// it from the leading edge a fill as wide as `fraction` of the track.
class EncryptedDNSLatencyBar final : public QWidget {
    Q_OBJECT

public:
    explicit EncryptedDNSLatencyBar(QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    QColor fill() const { return fill_; }
    void set(double fraction, const QColor& fill);

    QSize sizeHint() const override { return {120, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    QColor fill_;
};
