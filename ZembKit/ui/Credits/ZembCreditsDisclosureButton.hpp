#pragma once

#include <QAbstractButton>
#include <QColor>

class QLabel;
class ZembCreditsSymbolView;

// A plain disclosure row of the credits views: a chevron (down when expanded, right when
// not), a text and a flexible space; nothing drawn around it, and the whole row takes the
// click.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembCreditsSymbolView* chevron_;
    QLabel* label_;
    bool expanded_ = false;
};
