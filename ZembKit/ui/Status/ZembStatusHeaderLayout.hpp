#pragma once

#include <QLayout>

// The gauge card's header: a leading item (the badge flow) and an optional trailing one
// (the buttons). One row, the leading item at its ideal width and the trailing one at the
// far edge, when both fit with `gap` between them; else two rows, the leading item across
// the whole width (wrapping) and the trailing one below it at the leading edge, `gap` apart.
// A hidden item counts as absent.
class ZembStatusHeaderLayout : public QLayout {
public:
    explicit ZembStatusHeaderLayout(int gap, QWidget* parent = nullptr);
    ~ZembStatusHeaderLayout() override;

    static bool fitsOneRow(int leadingWidth, int trailingWidth, int width, int gap);
    // Whether the last geometry set is one row.
    bool isOneRow() const { return oneRow_; }

    void addItem(QLayoutItem* item) override;  // the first is leading, the second trailing
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply);
    int measure(int width) const;
    // The items, or nothing when absent or hidden.
    QLayoutItem* shownLeading() const;
    QLayoutItem* shownTrailing() const;

    QLayoutItem* leading_ = nullptr;
    QLayoutItem* trailing_ = nullptr;
    int gap_;
    bool oneRow_ = true;
};
