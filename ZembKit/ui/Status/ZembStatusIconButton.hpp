#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// A bare symbol as a button, with no capsule or border: the banner's close button.
class ZembStatusIconButton : public QAbstractButton {
    Q_OBJECT

public:
    ZembStatusIconButton(const QString& symbol, qreal points, const QColor& colour, QWidget* parent = nullptr);

    QString symbolName() const { return symbol_; }
    QColor colour() const { return colour_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal points_;
    QColor colour_;
};
