#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/diagnostics/DNSLookupResult.hpp"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class EncryptedDNSChip;
class ZembSpinner;
class VEZIzarevViewModel;
class ZembPrimaryButton;
class ZembSymbolLabel;

// The lookup inspector: name, record type and cache switch (all kept by the view model,
// so they survive a tab switch), the resolve button, and the last result: summary chips,
// then the error, the answer rows or the no-records text. Answers are plain text.
class DNSLookupCard final : public QWidget {
    Q_OBJECT

public:
    DNSLookupCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    const std::vector<EncryptedDNSChip*>& chips() const { return chips_; }

private:
    void redraw();
    void rebuildResult();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
    QLineEdit* domainField_ = nullptr;
    QComboBox* typePicker_ = nullptr;
    QCheckBox* bypassToggle_ = nullptr;
    ZembSpinner* spinner_ = nullptr;
    ZembPrimaryButton* resolveButton_ = nullptr;
    QWidget* resultBlock_ = nullptr;
    QVBoxLayout* resultLayout_ = nullptr;
    std::vector<EncryptedDNSChip*> chips_;
    std::optional<DNSLookupResult> shownResult_;
    ZembLanguage shownLanguage_ = ZembLanguage::en;
    bool built_ = false;
};
