#pragma once

#include <QListView>

class ZembAIModelRowDelegate;
class ZembAIModelRowListModel;

// The model browser's list: the rows drawn by ZembAIModelRowDelegate, scrolled by pixels,
// between 160 and 260 points tall however many rows there are. A click inside a row's card
// activates it, and so do Return and Space on the keyboard's current row (arrows move it;
// it shows the focus ring while the list has focus). The list keeps no selection of its own
// (the setting is the selection).
class ZembAIModelRowListView : public QListView {
    Q_OBJECT

public:
    static constexpr int minimumListHeight = 160;
    static constexpr int maximumListHeight = 260;

    explicit ZembAIModelRowListView(QWidget* parent = nullptr);

    ZembAIModelRowListModel& rowModel() const { return *model_; }
    ZembAIModelRowDelegate& rowDelegate() const { return *delegate_; }
    // The rows' total height, counted only up to the maximum.
    int contentHeight() const;
    // Fits the height to the rows, within the bounds.
    void fitHeight();

signals:
    void rowActivated(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int rowAt(const QPoint& position) const;

    ZembAIModelRowListModel* model_;
    ZembAIModelRowDelegate* delegate_;
    int pressedRow_ = -1;
};
