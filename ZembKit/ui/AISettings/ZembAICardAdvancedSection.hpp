#pragma once

#include <QPointer>
#include <cstddef>

#include "ZembKit/core/AI/ZembAIProvider.hpp"
#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

class QLabel;
class QLineEdit;
class ZembAIDisclosureCard;
class ZembGlassButton;
class ZembSpinner;

// The card's last section, a disclosure: where the model catalog stands (its version, how
// many models the card lists, how many local models were found), a forced catalog update
// with a new search for local servers, and the endpoint and model of the setting edited by
// hand. Each keystroke writes the whole setting with that one field as typed: no trimming,
// no check, the provider unchanged (the chat client refuses a bad endpoint when used).
class ZembAICardAdvancedSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardAdvancedSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;

    // "<version> · 42 models · 2 local installed" in the language.
    static QString statusLine(const std::string& catalogVersion, std::size_t rows, std::size_t localModels,
                              ZembLanguage language);
    // The manual fields' placeholders for a provider.
    static QString endpointPlaceholder(ZembAIProvider provider);
    static QString modelPlaceholder(ZembAIProvider provider);
    ZembAIDisclosureCard* disclosure() const { return disclosure_; }

private:
    QWidget* makeBody();
    void showBody();
    void placeSpinner();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ZembAIDisclosureCard* disclosure_ = nullptr;
    // The row count of the last render, for a body built between renders.
    std::size_t rowCount_ = 0;

    QPointer<QWidget> body_;
    QLabel* status_ = nullptr;
    ZembGlassButton* update_ = nullptr;
    ZembSpinner* spinner_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* endpointLabel_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* model_ = nullptr;
};
