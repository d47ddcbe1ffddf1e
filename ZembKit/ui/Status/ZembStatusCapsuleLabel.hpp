#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// A one-line plain text on a filled capsule, padded round it, kept at its ideal size: the
// status widgets' badges ("STEP 3/4", "ACTIVE", "VidoREV Live").
class ZembStatusCapsuleLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QColor textColour READ textColour)
    Q_PROPERTY(QColor fillColour READ fillColour)

public:
    ZembStatusCapsuleLabel(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
                           qreal horizontalPadding, qreal verticalPadding, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QColor textColour() const { return textColour_; }
    QColor fillColour() const { return fill_; }
    // Redraw (and ask for a new layout when the text changed) only on a change.
    void setText(const QString& text);
    void setColours(const QColor& textColour, const QColor& fill);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor textColour_;
    QColor fill_;
    qreal horizontalPadding_;
    qreal verticalPadding_;
};
