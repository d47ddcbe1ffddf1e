#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/diagnostics/DNSSecurityAuditReport.hpp"

class QLabel;
class QVBoxLayout;
class EncryptedDNSChip;
class ZembSpinner;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembSymbolLabel;

// The security audit card: the run button, the egress address the last audit observed and
// one row per check of the last report. The report stays on screen while a new audit runs.
class SecurityAuditCard final : public QWidget {
    Q_OBJECT

public:
    SecurityAuditCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

private:
    void redraw();
    void rebuildChecks();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    EncryptedDNSChip* egress_ = nullptr;
    ZembSpinner* spinner_ = nullptr;
    ZembGlassButton* runButton_ = nullptr;
    QWidget* checkList_ = nullptr;
    QVBoxLayout* checkRows_ = nullptr;
    std::optional<DNSSecurityAuditReport> shownReport_;
    ZembLanguage shownLanguage_ = ZembLanguage::en;
};
