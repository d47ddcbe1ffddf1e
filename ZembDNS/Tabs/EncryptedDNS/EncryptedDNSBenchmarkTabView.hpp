#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class VEZIzarevViewModel;
class EncryptedDNSTabFormState;

// The Encrypted DNS tab: upstream selector, encrypted-DNS profile, security audit, latency race and lookup inspector.
// Made anew each time the tab is shown; its form state lives only while it is shown.
class EncryptedDNSBenchmarkTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    EncryptedDNSBenchmarkTabView(VEZIzarevViewModel& viewModel, QColor accent,
          QWidget* parent = nullptr);

    EncryptedDNSTabFormState& form() const { return *form_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    bool wasLookingUp_ = false;
    bool revealLookup_ = false;  // since a lookup started or ended here
    QWidget* lookup_ = nullptr;
    EncryptedDNSTabFormState* form_ = nullptr;
};
