#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <string>

#include "ZembKit/core/Suite/ZembSuiteCommandKind.hpp"
#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"

// One chip of the quick-actions strip: a symbol and a one-line title on a tinted capsule
// with a 1-point border inside it, the help text as its tooltip. An emphasized chip is
// filled more strongly and draws in white. Two sizes: compact and studio.
class ZembSuiteActionChip : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString symbolName READ symbolName CONSTANT)
    Q_PROPERTY(QColor tint READ tint CONSTANT)
    Q_PROPERTY(bool emphasized READ isEmphasized CONSTANT)

public:
    ZembSuiteActionChip(const QString& title, const std::string& symbol, const QColor& tint, bool emphasized,
                        const QString& helpText, bool compact, ZembSuiteCommandKind kind, QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString symbolName() const { return symbol_; }
    QColor tint() const { return tint_; }
    bool isEmphasized() const { return emphasized_; }
    bool isCompact() const { return compact_; }
    QString helpText() const { return toolTip(); }
    ZembSuiteCommandKind kind() const { return kind_; }

    // The capsule's fill and border and the colour of symbol and title.
    QColor fillColour() const;
    QColor borderColour() const;
    QColor foregroundColour() const;
    // The symbol's and the title's fonts (system font, semibold).
    QFont symbolFont() const;
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    bool emphasized_;
    bool compact_;
    ZembSuiteCommandKind kind_;
    ZembStatusShapeCache capsule_;
};
