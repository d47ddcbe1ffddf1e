#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "ZembKit/core/Credits/ZembDeviceSignIn.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QLabel;
class QLineEdit;
class ZembCreditsAccountStore;
class ZembCreditsDisclosureButton;
class ZembCreditsStoreObserver;
class ZembFlowLayout;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSpinner;

// The sign-in block's own state: which choices are expanded, the pasted connection code,
// and whether the device code was copied (never set back).
struct ZembCreditsAuthUIState {
    bool showOtherOptions = false;
    bool showManualToken = false;
    QString manualTokenInput;
    bool showReconnectOptions = false;
    bool copiedCode = false;
};

// The three ways into the credits account: the browser sign-in, a device code approved in
// the browser, and a pasted connection code; signed in, only "Switch Account", which opens
// the same choices. Everything it shows comes from the store, every button calls one of the
// store's operations or changes the block's own state; it shows no error itself (the
// embedding view shows the store's lastError). Compact and full blocks look the same.
class ZembCreditsAuthBlock : public QWidget {
    Q_OBJECT

public:
    ZembCreditsAuthBlock(ZembCreditsAccountStore& store, const QColor& accentColor, ZembLanguage language,
                         bool compact, QWidget* parent = nullptr);

    const ZembCreditsAuthUIState& uiState() const { return uiState_; }
    ZembLanguage language() const { return language_; }
    void setLanguage(ZembLanguage language);
    bool isCompact() const { return compact_; }

    // The address "Open ↗" opens: the complete verification address when it parses, else the
    // plain one; none when neither is an http or https address.
    static std::optional<std::string> verificationAddress(const ZembDeviceSignInStart& start);
    // "Paste the connection code from portal.zembrakor.example (zcc_…)…" in the language.
    static QString connectionCodePlaceholder(ZembLanguage language);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveConnectionCode();
    void refresh();
    void placeSpinner();

    ZembCreditsAccountStore& store_;
    QColor accent_;
    ZembLanguage language_;
    bool compact_;
    ZembCreditsAuthUIState uiState_;
    ZembCreditsStoreObserver* observer_ = nullptr;

    ZembCreditsDisclosureButton* switchAccount_ = nullptr;
    QWidget* authButtons_ = nullptr;
    ZembPrimaryButton* browser_ = nullptr;
    ZembSpinner* browserSpinner_ = nullptr;
    QWidget* pendingRow_ = nullptr;
    QLabel* pendingText_ = nullptr;
    ZembGlassButton* openBrowser_ = nullptr;
    ZembGlassButton* cancel_ = nullptr;
    QWidget* deviceRow_ = nullptr;
    QLabel* userCode_ = nullptr;
    ZembGlassButton* copy_ = nullptr;
    ZembGlassButton* openVerification_ = nullptr;
    ZembCreditsDisclosureButton* otherOptions_ = nullptr;
    QWidget* options_ = nullptr;
    ZembGlassButton* deviceCode_ = nullptr;
    ZembGlassButton* connectionCode_ = nullptr;
    QWidget* manualRow_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    ZembPrimaryButton* saveCode_ = nullptr;
};
