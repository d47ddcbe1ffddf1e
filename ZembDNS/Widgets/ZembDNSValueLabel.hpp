#pragma once

#include <QLabel>
#include <QString>

// A selectable plain-text label for a machine value (a TXT answer, a key, an address list)
// that wraps anywhere inside a long unbroken run instead of widening its page: such runs
// get invisible break opportunities, which a copy leaves out again.
class ZembDNSValueLabel final : public QLabel {
    Q_OBJECT

public:
    // Runs without a space longer than this may break between any two characters.
    static constexpr int unbrokenRunLimit = 40;

    explicit ZembDNSValueLabel(QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& value() const { return value_; }
    // The selected part as the value holds it.
    QString selectedValue() const;

    // The shown text with a break opportunity between the characters of every long run.
    static QString breakable(const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString value_;
};
