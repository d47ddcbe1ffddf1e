#pragma once

#include <QAbstractButton>
#include <QColor>

// A labelled switch: a capsule track (the accent when on) with a round knob, then the
// label. Checkable; a click flips it and emits toggled().
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSwitch(const QString& text, QColor accent, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Shows a state without emitting toggled() (the view model holds the value).
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
};
