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
// application never runs the scripts; it only shows and copies them. With no connection
// to name (NetworkManager not found, or none active) it says so, and the scripts only
// query the forwarder directly: no connection name is made up.
class SystemDNSGuideCard final : public QWidget {
    Q_OBJECT

public:
    SystemDNSGuideCard(VEZIzarevViewModel& viewModel, SettingsFormState& form, QWidget* parent = nullptr);

private:
    struct ScriptBox {
        QLabel* title = nullptr;
        ZembGlassButton* copy = nullptr;
        QLabel* script = nullptr;
        // The script as written: the label's text has the line breaker's joiners in it.
        QString source;
    };
    ScriptBox makeScriptBox(QWidget* content, const char* name);
    static void setScript(ScriptBox& box, const QString& script);
    void copyScript(const ScriptBox& box);
    void redrawTexts();
    void redrawSystemState();
    void redrawScripts();
    // The notice under the header when no connection can be named; empty otherwise.
    QString connectionNotice() const;

    QPointer<VEZIzarevViewModel> viewModel_;
    QPointer<SettingsFormState> form_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* pickerLabel_ = nullptr;
    QComboBox* servicePicker_ = nullptr;
    ZembGlassButton* inspectButton_ = nullptr;
    QLabel* resolverCaption_ = nullptr;
    QLabel* resolverAddresses_ = nullptr;
    QLabel* notice_ = nullptr;
    bool readingArrived_ = false;  // a reading of the system ended since the card was made
    ScriptBox setup_;
    ScriptBox rollback_;
};
