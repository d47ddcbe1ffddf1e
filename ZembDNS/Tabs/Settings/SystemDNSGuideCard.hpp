#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class SettingsFormState;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembSymbolLabel;

// The Settings tab's second card: the NetworkManager connection to name, what this
// computer resolves through now, and the setup and rollback scripts to copy. The
// application never runs the scripts; it only shows and copies them.
class SystemDNSGuideCard final : public QWidget {
    Q_OBJECT

public:
    SystemDNSGuideCard(VEZIzarevViewModel& viewModel, SettingsFormState& form, QWidget* parent = nullptr);

private:
    struct ScriptBox {
        QLabel* title = nullptr;
        ZembGlassButton* copy = nullptr;
        QLabel* script = nullptr;
    };
    ScriptBox makeScriptBox(QWidget* content, const char* name);
    void copyScript(const QLabel* script);
    void redrawTexts();
    void redrawSystemState();
    void redrawScripts();

    QPointer<VEZIzarevViewModel> viewModel_;
    QPointer<SettingsFormState> form_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* pickerLabel_ = nullptr;
    QComboBox* servicePicker_ = nullptr;
    ZembGlassButton* inspectButton_ = nullptr;
    QLabel* resolverCaption_ = nullptr;
    QLabel* resolverAddresses_ = nullptr;
    ScriptBox setup_;
    ScriptBox rollback_;
};
