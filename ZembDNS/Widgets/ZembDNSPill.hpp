#pragma once

#include <QAbstractButton>
#include <QColor>

// One pill of ZembDNSPillPicker: a plain button drawn as a rounded label, tinted with
// the accent while selected. Its colours are properties so that views can be checked
// without reading pixels.
class ZembDNSPill final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor textColor READ textColor)
    Q_PROPERTY(QColor fillColor READ fillColor)
    Q_PROPERTY(QColor borderColor READ borderColor)
    Q_PROPERTY(bool selected READ isSelected)

public:
    ZembDNSPill(const QString& title, bool compact, QColor accent, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isCompact() const { return compact_; }
    QColor textColor() const;
    QColor fillColor() const;
    QColor borderColor() const;
    QMargins insets() const;

    QSize sizeHint() const override;
    // A crowded row may squeeze the title down to a few characters: it then ends in an
    // ellipsis and the tooltip tells it whole.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont labelFont() const;

    bool compact_;
    QColor accent_;
    bool selected_ = false;
};
