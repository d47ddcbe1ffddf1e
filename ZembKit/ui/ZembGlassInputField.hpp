#pragma once

#include <QObject>

class QLineEdit;

// Gives a line edit the glass look: no system bezel, the system font at 12.5 points,
// text in textPrimary, the given padding, over surface2 in a rounded rectangle bordered
// inside with borderSubtle; the focus ring while it has focus. The look lives as long as
// the line edit.
class ZembGlassInputField : public QObject {
    Q_OBJECT

public:
    static ZembGlassInputField* apply(QLineEdit* field, qreal cornerRadius = 8, qreal horizontalPadding = 10,
                                      qreal verticalPadding = 7);

    qreal cornerRadius() const { return cornerRadius_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZembGlassInputField(QLineEdit* field, qreal cornerRadius);
    qreal cornerRadius_;
};

// The modifier's name in views: zembGlassInputField(field, radius, horizontal, vertical).
inline ZembGlassInputField* zembGlassInputField(QLineEdit* field, qreal cornerRadius = 8, qreal horizontalPadding = 10,
                                                qreal verticalPadding = 7) {
    return ZembGlassInputField::apply(field, cornerRadius, horizontalPadding, verticalPadding);
}
