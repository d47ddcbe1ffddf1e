#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "ZembKit/core/Credits/ZembAppBudgetStatus.hpp"
#include "ZembKit/core/Credits/ZembBudgetWarning.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QLabel;
class QVBoxLayout;
class ZembCompactProgressBar;
class ZembCreditsAccountStore;
class ZembCreditsSymbolView;

// What the running application spent today and this month against its caps, a badge when a
// cap is reached or near, and the gateway's budget warnings. Read-only, drawn from its four
// inputs alone; the embedding view hands it new ones whenever the store changes.
// Gateway texts and the application name are shown as plain text.
class ZembAppBudgetSummaryBlock : public QWidget {
    Q_OBJECT

public:
    ZembAppBudgetSummaryBlock(QString appName, std::optional<ZembAppBudgetStatus> budget,
                              std::vector<ZembBudgetWarning> warnings, ZembLanguage language,
                              QWidget* parent = nullptr);

    void setInputs(QString appName, std::optional<ZembAppBudgetStatus> budget, std::vector<ZembBudgetWarning> warnings,
                   ZembLanguage language);
    // The inputs the embedding views take from the store: its current application, that
    // application's budget and the warnings.
    void showStore(const ZembCreditsAccountStore& store, ZembLanguage language);

    // The colour of a spend row's bar for its ratio and reached flag.
    static QColor barTint(double ratio, bool reached);

private:
    struct SpendRow {
        QWidget* row = nullptr;
        QLabel* label = nullptr;
        QLabel* value = nullptr;
        ZembCompactProgressBar* bar = nullptr;
    };
    SpendRow makeSpendRow(const QString& name);
    void showSpendRow(SpendRow& row, const QString& label, double spent, std::optional<double> cap,
                      std::optional<double> ratio, bool exceeded);
    void rebuildWarnings();
    void apply();

    QString appName_;
    std::optional<ZembAppBudgetStatus> budget_;
    std::vector<ZembBudgetWarning> warnings_;
    ZembLanguage language_;

    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    SpendRow today_;
    SpendRow month_;
    QLabel* noCap_ = nullptr;
    QWidget* warningList_ = nullptr;
    QVBoxLayout* warningLayout_ = nullptr;
    // What the warning rows show now, so an unchanged list is not rebuilt.
    std::vector<ZembBudgetWarning> shownWarnings_;
};
