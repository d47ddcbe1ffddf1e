#pragma once

#include <QImage>
#include <QString>
#include <QTextLayout>
#include <QWidget>

// A notice in a dark capsule: a warning triangle in the warning colour for an error, else a
// check in the success colour, then the message as given (never translated), with a soft
// shadow below. The message takes one line, or wraps to as many as it needs to stay within
// the banner's maximum width (the view showing it sets that from its own). It neither
// times out nor animates; the view showing it decides.
class ZembToastBanner : public QWidget {
    Q_OBJECT

public:
    ZembToastBanner(const QString& message, bool isError, QWidget* parent = nullptr);

    const QString& message() const { return message_; }
    bool isError() const { return isError_; }
    // The symbol's name and colour for this banner.
    const char* symbolName() const;
    QColor symbolColour() const;
    // The capsule inside the room left round it for the shadow, and the symbol in it.
    QRectF capsuleRect() const;
    QRectF symbolRect() const;
    // The lines the message takes in the capsule at the banner's size, and whether every line
    // shows whole there.
    int lineCount() const;
    bool showsWholeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF textRect() const;
    // The message laid out in lines no wider than `width`; its height.
    qreal layOut(QTextLayout& layout, qreal width) const;

    QString message_;
    bool isError_;
    QImage shadow_;  // made once per size
};
