#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// A one-line notice in a dark capsule: a warning triangle in the warning colour for an
// error, else a check in the success colour, then the message as given (never
// translated), with a soft shadow below. It neither times out nor animates; the view
// showing it decides.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString message_;
    bool isError_;
    QImage shadow_;  // made once per size
};
