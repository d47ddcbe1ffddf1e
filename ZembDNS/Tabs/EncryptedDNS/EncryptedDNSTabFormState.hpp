#pragma once

#include <QObject>
#include <QString>

// The Encrypted DNS tab's own form state: the text of the profile card's excluded Wi-Fi
// field, filled when the tab comes on screen and edited by the field. It lives as long as
// the tab view.
class EncryptedDNSTabFormState final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString& excludedSSIDsCSV() const { return excludedSSIDsCSV_; }
    void setExcludedSSIDsCSV(const QString& text) {
        if (text == excludedSSIDsCSV_)
            return;
        excludedSSIDsCSV_ = text;
        emit excludedSSIDsCSVChanged();
    }

signals:
    void excludedSSIDsCSVChanged();

private:
    QString excludedSSIDsCSV_;
};
