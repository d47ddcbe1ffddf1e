#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>

// A word-wrapped plain-text label for long texts (a few thousand characters) that change
// as the user types. One layout pass asks a wrapped label for its height many times, and
// QLabel answers each question, and its size hints, with whole text layouts: this label
// remembers its height for the last few widths and takes its hints from the font's
// metrics and one remembered height.
class ZembDNSWrappedLabel : public QLabel {
public:
    explicit ZembDNSWrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    // About eighty average characters wide, as tall as the text is there.
    QSize sizeHint() const override;
    // The widest word on one line.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Frame, margins and contents margins around the text.
    QSize chrome() const;
    // Forgets what was measured with another text, font or margins.
    void forgetIfChanged() const;

    struct Remembered {
        int width = -1;
        int height = 0;
    };
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable QMargins measuredMargins_;
    mutable std::array<Remembered, 4> remembered_{};
    mutable std::size_t next_ = 0;
    mutable int widestWord_ = -1;
};
