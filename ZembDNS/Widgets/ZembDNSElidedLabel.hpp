#pragma once

#include <QLabel>
#include <QString>

// A one-line plain-text label for a name of any length (a list, a connection, a tunnel):
// it takes the room its row gives it, cuts the name with an ellipsis when it does not fit,
// and then shows the whole name in its tooltip.
class ZembDNSElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ZembDNSElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    // The whole name; squeezed, a few characters and the ellipsis.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
};
