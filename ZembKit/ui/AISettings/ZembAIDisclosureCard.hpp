#pragma once

#include <QString>
#include <functional>

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsUIState.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

class QVBoxLayout;
class ZembCreditsDisclosureButton;

// The collapsible frame of the AI settings card: a glass card (padding 12, radius 14) with a
// header row (chevron and title) that flips one expanded flag of the card's state, and under
// it, only while the flag is set, the content. The content is built when the flag goes on
// and destroyed when it goes off, so a collapsed section costs nothing.
class ZembAIDisclosureCard : public ZembGlassCard {
    Q_OBJECT

public:
    ZembAIDisclosureCard(ZembAIUnifiedSettingsUIState& state, ZembAIUnifiedSettingsUIState::Flag flag,
                         ZembAIUnifiedSettingsUIState::FlagSetter setFlag, std::function<QWidget*()> makeContent,
                         QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    bool isExpanded() const;
    // The content while expanded, else null.
    QWidget* body() const { return body_; }
    ZembCreditsDisclosureButton* header() const { return header_; }

    // Builds or drops the content to match the flag; the card's renders call it, and the
    // frame itself on every change of the flag.
    void sync();

private:
    ZembAIUnifiedSettingsUIState& state_;
    ZembAIUnifiedSettingsUIState::Flag flag_;
    ZembAIUnifiedSettingsUIState::FlagSetter setFlag_;
    std::function<QWidget*()> makeContent_;
    QVBoxLayout* stack_;
    ZembCreditsDisclosureButton* header_;
    QWidget* body_ = nullptr;
};
