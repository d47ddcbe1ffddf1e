#pragma once

#include <QColor>
#include <QWidget>

// The health dot of the credits pill and wallet: a filled circle of a fixed diameter.
class ZembCreditsStatusDot : public QWidget {
    Q_OBJECT

public:
    ZembCreditsStatusDot(qreal diameter, QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal diameter_;
    QColor colour_;
};
