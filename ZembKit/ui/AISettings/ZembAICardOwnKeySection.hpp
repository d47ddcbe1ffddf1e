#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <string>

#include "ZembKit/core/AI/ZembAIProvider.hpp"
#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class ZembAIDisclosureCard;
class ZembCreditsSymbolView;
class ZembGlassButton;
class ZembPrimaryButton;

// One provider choice of the own-key section: its symbol (and a check while selected), a
// title and a subtitle, each on one line, in a rounded tile that takes the width it is
// offered. Selected, it is lit in the accent.
class ZembAIProviderTile : public QAbstractButton {
    Q_OBJECT

public:
    ZembAIProviderTile(ZembAIProvider provider, std::string symbol, QWidget* parent = nullptr);

    ZembAIProvider provider() const { return provider_; }
    const std::string& symbol() const { return symbol_; }
    QString title() const { return text(); }
    QString subtitle() const { return subtitle_; }
    bool isSelected() const { return selected_; }
    void setTexts(const QString& title, const QString& subtitle);
    void setSelected(bool selected, const QColor& accent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Narrower than its texts, they wrap (anywhere in a word too long), never cut.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines of the title and the subtitle at a tile width.
    QStringList titleLines(int width) const;
    QStringList subtitleLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    ZembAIProvider provider_;
    std::string symbol_;
    QString subtitle_;
    bool selected_ = false;
    QColor accent_;
};

// The card's fourth section, a disclosure: how the application reaches a model (the credits
// gateway, an OpenAI-compatible service with the user's own key, or a local Ollama server),
// and with the own key the field to save or clear it through the host. The card never holds
// a key: Save hands the trimmed key to the host and reports what the host answered; the
// "Saved securely" mark comes from the host's flag. A tile writes the provider's defaults
// into the setting as one whole value.
class ZembAICardOwnKeySection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardOwnKeySection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;

    // A tile's action: the provider's endpoint and model, no message, and the browser's
    // category for it.
    void selectProvider(ZembAIProvider provider);
    ZembAIDisclosureCard* disclosure() const { return disclosure_; }

private:
    QWidget* makeBody();
    void saveKey();
    void clearKey();
    void showBody();

    ZembAIDisclosureCard* disclosure_ = nullptr;
    // Whether the message under the key field reports a failure (drawn in danger).
    bool feedbackFailed_ = false;

    // The body's parts while it is expanded.
    QPointer<QWidget> body_;
    QLabel* intro_ = nullptr;
    ZembGlassButton* connect_ = nullptr;
    ZembAIProviderTile* tiles_[3] = {};
    QWidget* keyPart_ = nullptr;
    QLabel* keyTitle_ = nullptr;
    QWidget* saved_ = nullptr;
    QLabel* savedText_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    ZembPrimaryButton* save_ = nullptr;
    ZembGlassButton* clear_ = nullptr;
    QLabel* feedback_ = nullptr;
    QWidget* creditsNote_ = nullptr;
    ZembCreditsSymbolView* noteSymbol_ = nullptr;
    QLabel* noteText_ = nullptr;
};
