#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class EncryptedDNSTabFormState;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// The encrypted-DNS profile card: what the profile does for the chosen upstream, export
// anywhere, save into the Profiles folder (Linux cannot install it), the Wi-Fi networks
// where it stays off and the preset's bootstrap addresses. Only the user's edits of the
// network field store the list; filling it when the tab appears writes nothing.
class EncryptedDNSProfileCard final : public QWidget {
    Q_OBJECT

public:
    EncryptedDNSProfileCard(VEZIzarevViewModel& viewModel, QColor accent, EncryptedDNSTabFormState& form,
                            QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QPointer<EncryptedDNSTabFormState> form_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    ZembGlassButton* exportButton_ = nullptr;
    ZembPrimaryButton* saveButton_ = nullptr;
    QLabel* fieldLabel_ = nullptr;
    QLineEdit* excludedField_ = nullptr;
    QLabel* bootstrap_ = nullptr;
};
