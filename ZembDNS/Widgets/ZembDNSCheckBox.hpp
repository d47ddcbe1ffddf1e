#pragma once

#include <QCheckBox>

// A check box whose text may be a long sentence in some languages: a narrow row squeezes
// it down to a few characters, the text then ends in an ellipsis and its tooltip tells it
// whole. With room enough it is a plain QCheckBox.
class ZembDNSCheckBox final : public QCheckBox {
    Q_OBJECT

public:
    explicit ZembDNSCheckBox(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the text may take beside the indicator at the present width.
    int textRoom() const;
    void tellWholeTextWhenCut();
};
