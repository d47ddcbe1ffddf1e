#pragma once

#include <QAbstractButton>
#include <QColor>

class QLabel;
class ZembCreditsSymbolView;

// A plain disclosure row of the credits views: a chevron (down when expanded, right when
// not) and a text that wraps when the row is too narrow; nothing drawn around it but the
// focus ring, and the whole row takes the click (or Return).
class ZembCreditsDisclosureButton : public QAbstractButton {
    Q_OBJECT

public:
    ZembCreditsDisclosureButton(qreal chevronPoints, const QColor& chevronColour, const QFont& font,
                                const QColor& textColour, int spacing, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void setLabel(const QString& text);
    void setTextColour(const QColor& colour);
    QColor textColour() const;
    QString label() const;
    const ZembCreditsSymbolView* chevron() const { return chevron_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembCreditsSymbolView* chevron_;
    QLabel* label_;
    bool expanded_ = false;
};
