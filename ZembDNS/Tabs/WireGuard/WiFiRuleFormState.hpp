#pragma once

#include <QObject>
#include <QString>

#include "dns-core/config/NetworkProfileKind.hpp"

// The WireGuard tab's own form state: what is typed into the add-rule row, the profile
// chosen for the next rule, and whether the studio card shows the mobile QR code in place
// of the preview. Made with the tab and gone with it, so every visit starts fresh.
class WiFiRuleFormState final : public QObject {
    Q_OBJECT

public:
    explicit WiFiRuleFormState(QObject* parent = nullptr) : QObject(parent) {}

    const QString& newSSIDPattern() const { return newSSIDPattern_; }
    void setNewSSIDPattern(const QString& pattern) {
        if (pattern == newSSIDPattern_)
            return;
        newSSIDPattern_ = pattern;
        emit newSSIDPatternChanged();
    }

    NetworkProfileKind newRuleProfile() const { return newRuleProfile_; }
    void setNewRuleProfile(NetworkProfileKind kind) {
        if (kind == newRuleProfile_)
            return;
        newRuleProfile_ = kind;
        emit newRuleProfileChanged();
    }

    bool showMobileQRCode() const { return showMobileQRCode_; }
    void setShowMobileQRCode(bool show) {
        if (show == showMobileQRCode_)
            return;
        showMobileQRCode_ = show;
        emit showMobileQRCodeChanged();
    }

signals:
    void newSSIDPatternChanged();
    void newRuleProfileChanged();
    void showMobileQRCodeChanged();

private:
    QString newSSIDPattern_;
    NetworkProfileKind newRuleProfile_ = NetworkProfileKind::publicCafe;
    bool showMobileQRCode_ = false;
};
