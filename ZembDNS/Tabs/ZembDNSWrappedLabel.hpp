#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>

// A word-wrapped plain-text label that remembers its height for the last few widths.
// One layout pass asks a wrapped label for its height many times, and for a long text
// (a few thousand characters) each answer is a whole text layout.
class ZembDNSWrappedLabel : public QLabel {
public:
    explicit ZembDNSWrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Remembered {
        int width = -1;
        int height = 0;
    };
    // What every remembered height was measured with.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable QMargins measuredMargins_;
    mutable std::array<Remembered, 4> remembered_{};
    mutable std::size_t next_ = 0;
};
