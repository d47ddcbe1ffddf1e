#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// Plain text that wraps at word boundaries and, for a word longer than the line, anywhere:
// a gateway's error may hold no space at all and must still show whole inside the panel.
class ZembCreditsWrappingText : public QWidget {
    Q_OBJECT

public:
    ZembCreditsWrappingText(const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // How many lines the text takes at the current width.
    int lineCount() const { return lineCount(width()); }
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QString text_;
};
