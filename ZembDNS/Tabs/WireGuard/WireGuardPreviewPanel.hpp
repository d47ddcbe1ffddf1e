#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/WireGuardValidationIssue.hpp"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class ZembGlassButton;
class ZembSymbolLabel;

// The studio's right column: the title and "Copy", then the generated .conf or, with the
// mobile QR flag on, its QR code, then the draft's validation findings. One rendered
// text per redraw feeds the preview and the QR code; "Copy" renders the draft as it is.
class WireGuardPreviewPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr double qrRenderSize = 196;
    static constexpr int qrShownSide = 184;

    explicit WireGuardPreviewPanel(VEZIzarevViewModel& viewModel, QWidget* parent = nullptr);

    // `qrCode` (the view model's code of the draft) only while the QR view is on.
    void showDraft(const std::string& renderedText, const std::vector<WireGuardValidationIssue>& issues,
                   ZembLanguage language, const VEZIzarevWireGuardEditor::WireGuardQRCode* qrCode);

    // The code as rendered (before it is drawn at 184 × 184); nothing without one.
    const std::optional<QImage>& qrImage() const { return qrImage_; }
    // The white plate with the code, as it is on screen.
    QWidget* qrPlate() const;

private:
    void showIssues(const std::vector<WireGuardValidationIssue>& issues, ZembLanguage language);
    void copyConf();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembLanguage language_ = ZembLanguage::en;
    QLabel* title_ = nullptr;
    ZembGlassButton* copy_ = nullptr;
    QFrame* previewBox_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QFrame* qrBox_ = nullptr;
    QFrame* qrPlate_ = nullptr;
    QLabel* qrLabel_ = nullptr;
    QLabel* qrWarning_ = nullptr;
    QLabel* qrTooLarge_ = nullptr;
    std::optional<QImage> qrImage_;
    std::string qrText_;
    QWidget* issueList_ = nullptr;
    QVBoxLayout* issueRows_ = nullptr;
    ZembSymbolLabel* allValid_ = nullptr;
    // What the rows show: the findings without their fresh ids, and the language.
    std::optional<std::pair<std::vector<WireGuardValidationIssue>, ZembLanguage>> shownIssues_;
};
