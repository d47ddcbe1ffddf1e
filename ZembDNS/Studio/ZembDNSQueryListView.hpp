#pragma once

#include <QListView>
#include <QPixmap>

// The list of the live query stream. Its rows change many times a second, so a change
// repaints only the rows that show it, and the list draws its own backdrop (what lies
// behind it, taken once per place and size) instead of having every widget behind it
// repainted under each change.
class ZembDNSQueryListView final : public QListView {
    Q_OBJECT

public:
    explicit ZembDNSQueryListView(QWidget* parent = nullptr);

    // How many times the backdrop was taken.
    int backdropCount() const { return backdropCount_; }

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void takeBackdrop();

    QPixmap backdrop_;
    QRect backdropPlace_;  // the viewport's rectangle in its window when taken
    QSize backdropWindowSize_;
    int backdropCount_ = 0;
};
