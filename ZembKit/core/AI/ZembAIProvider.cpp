/*
 * Maps each kind of chat back end to its raw value, its label and its default endpoint and model.
 * In each switch the credits case breaks out to the return below it, so every path returns a
 * value.
 */
#include "ZembKit/core/AI/ZembAIProvider.hpp"

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsError.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"

// Compares against rawValue() itself, so the names are spelled in one place. A new case is found
// only once it is in both allCases() and rawValue().
std::optional<ZembAIProvider> ZembAIProvider::fromRawValue(std::string_view rawValue) {
    for (Value value : allCases()) {
        if (ZembAIProvider(value).rawValue() == rawValue)
            return ZembAIProvider(value);
    }
    return std::nullopt;
}

// ZembAIConfig writes these names to JSON: a changed name makes settings stored with the old one
// fail to decode.
std::string_view ZembAIProvider::rawValue() const {
    switch (value_) {
    case ollamaLocal:
        return "ollamaLocal";
    case openAI:
        return "openAI";
    case zembrakorCredits:
        break;
    }
    return "zembrakorCredits";
}

std::string ZembAIProvider::displayName(ZembLanguage language) const {
    switch (value_) {
    case ollamaLocal:
        return zembText("Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)", std::nullopt, language);
    case openAI:
        return zembText("OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)", std::nullopt, language);
    case zembrakorCredits:
        break;
    }
    const std::string host(zembCreditsPortalHost);
    return zembText(zembTemplate("Zembrakor Credits ({0})", {host}),
                    zembTemplate("Zembrakor Kredisi ({0})", {host}), std::nullopt, language);
}

std::string ZembAIProvider::defaultEndpoint() const {
    switch (value_) {
    case ollamaLocal:
        return "http://127.0.0.1:11434/api/chat";
    case openAI:
        return std::string(openAIEndpoint);
    case zembrakorCredits:
        break;
    }
    // The path begins with a slash and is appended as it is, so the base must end without one to
    // give a single slash.
    return ZembCreditsAccountManager::resolvedGatewayURL(std::nullopt) + std::string(gatewayChatPath);
}

std::string ZembAIProvider::defaultModel() const {
    switch (value_) {
    case ollamaLocal:
        return "llama3.2";
    case openAI:
        return "gpt-4o-mini";
    case zembrakorCredits:
        break;
    }
    return "zembrakor-auto";
}
