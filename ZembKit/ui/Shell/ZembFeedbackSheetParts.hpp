#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <string>

#include "ZembKit/core/Feedback/ZembFeedbackKind.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackScreenshot.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The small widgets the feedback sheet is built from. Colours are kept as properties so
// the look can be read back without looking at pixels.

// A ZembSymbols symbol alone, square, in one colour.
class ZembFeedbackSymbolView : public QWidget {
    Q_OBJECT

public:
    ZembFeedbackSymbolView(std::string name, qreal side, QColor colour, QWidget* parent = nullptr);
    const std::string& symbol() const { return name_; }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    qreal side_;
    QColor colour_;
};

// A plain-style button showing a symbol alone (the close and remove buttons).
class ZembFeedbackSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    ZembFeedbackSymbolButton(std::string name, qreal side, QColor colour, QWidget* parent = nullptr);
    const std::string& symbol() const { return name_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    qreal side_;
    QColor colour_;
};

// One kind to choose: its symbol, its title and a flexible space on a rounded tile; the
// chosen one (checked) in the accent colour on surface3.
class ZembFeedbackKindTile : public QAbstractButton {
    Q_OBJECT

public:
    ZembFeedbackKindTile(ZembFeedbackKind kind, ZembLanguage language, QColor accent, QWidget* parent = nullptr);
    ZembFeedbackKind kind() const { return kind_; }
    QColor symbolColour() const;
    QColor fillColour() const;
    QColor outlineColour() const;
    QFont titleFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembFeedbackKind kind_;
    QColor accent_;
};

// The prominent bordered button tinted with the product's accent: white semibold text,
// and while busy a small spinner before it.
class ZembFeedbackProminentButton : public QAbstractButton {
    Q_OBJECT

public:
    ZembFeedbackProminentButton(const QString& text, QColor accent, QWidget* parent = nullptr);
    QColor accent() const { return accent_; }
    bool isBusy() const { return busy_; }
    void setBusy(bool busy);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    bool busy_ = false;
    int spinnerStep_ = 0;
    QTimer spinner_;
};

// A widget that fills its rounded rectangle (and outlines it) behind its layout.
class ZembFeedbackPlate : public QWidget {
    Q_OBJECT

public:
    ZembFeedbackPlate(qreal radius, QColor fill, QColor outline, QWidget* parent = nullptr);
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor outline_;
};

// One attachment: its thumbnail when the bytes make an image, its size, and the remove
// button. File names are not shown.
class ZembFeedbackScreenshotTile : public ZembFeedbackPlate {
    Q_OBJECT

public:
    explicit ZembFeedbackScreenshotTile(const ZembFeedbackScreenshot& screenshot, QWidget* parent = nullptr);
    const std::string& screenshotID() const { return id_; }
    bool hasThumbnail() const { return thumbnail_ != nullptr; }
    QAbstractButton* removeButton() const { return remove_; }

    static constexpr int width = 124;
    static constexpr QSize thumbnailSize{112, 68};

private:
    std::string id_;
    QLabel* thumbnail_ = nullptr;
    QAbstractButton* remove_ = nullptr;
};

// A label that shows its text as plain text only, in a font and a colour.
QLabel* zembFeedbackLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

// The font in the system's fixed-width family, size and weight kept.
QFont zembFeedbackMonospaced(QFont font);
