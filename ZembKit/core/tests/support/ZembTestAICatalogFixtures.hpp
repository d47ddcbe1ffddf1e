/*
 * Builds JSON catalog documents out of three nested pieces: the catalog function embeds two
 * ready-made providers and takes the models from the caller, who makes them with the model
 * function and edits them first. Each call returns a fresh value, so a change made for one test
 * does not reach another. The default provider of a model is one of the two the catalog lists, so
 * a plain model refers to a provider that is present.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Catalog documents for tests: every required key present with plain values, so a test
// changes only the one field it is about. Header-only.

inline nlohmann::json zembTestAIProvider(const std::string& id, const std::string& deployment = "cloud") {
    // The id also forms the name, host and links, so two providers with different ids differ in
    // these as well. deployment changes that one field alone: a "local" provider still has an
    // https address and requires a key unless the test changes them.
    return {{"id", id},
            {"name", id + " name"},
            {"shortName", id},
            {"deployment", deployment},
            {"apiFormat", "openai"},
            {"defaultBaseUrl", "https://api." + id + ".example/v1"},
            {"chatPath", "/chat/completions"},
            {"modelsPath", "/models"},
            {"authType", "bearer"},
            {"authHeader", "Authorization"},
            {"requiresApiKey", true},
            {"apiKeyPrefix", "sk-"},
            {"website", "https://" + id + ".example"},
            {"apiKeyUrl", "https://" + id + ".example/keys"},
            {"docsUrl", "https://" + id + ".example/docs"},
            {"status", "active"},
            {"accentColor", "#FFFFFF"},
            {"sortOrder", 0},
            {"description", {{"tr", "açıklama"}, {"en", "description"}}}};
}

// The id doubles as apiModelId. A providerId other than "openai" or "ollama" names a provider that
// zembTestAICatalog() does not list.
inline nlohmann::json zembTestAIModel(const std::string& id, const std::string& providerId = "openai",
                                      const std::string& deployment = "cloud") {
    // Starts as an object so that it is one from the outset; each flag is false, and a test
    // switches on just what it needs.
    nlohmann::json capabilities = nlohmann::json::object();
    for (const char* key : {"toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs",
                            "jsonMode", "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse",
                            "codeExecution", "pdfInput", "audioInput", "audioOutput"})
        capabilities[key] = false;
    return {{"id", id},
            {"providerId", providerId},
            {"apiModelId", id},
            {"aliases", nlohmann::json::array()},
            {"displayName", id + " display"},
            {"family", "family"},
            {"vendor", "vendor"},
            {"tier", "small"},
            {"deployment", deployment},
            {"status", "active"},
            {"contextWindow", 128000},
            {"maxOutputTokens", 16384},
            {"defaultMaxOutputTokens", 4096},
            {"defaultTemperature", 0.7},
            {"supportsTemperature", true},
            {"usesMaxCompletionTokens", false},
            {"modalities", {{"input", {"text"}}, {"output", {"text"}}}},
            {"capabilities", capabilities},
            {"reasoningEffortLevels", nlohmann::json::array()},
            {"recommendedFor", {"chat"}},
            {"tags", {"a", "b"}},
            {"sortOrder", 0},
            {"summary", {{"tr", "özet"}, {"en", "summary"}}},
            {"strengths", {{"tr", {"güçlü"}}, {"en", {"strong"}}}},
            {"limitations", {{"tr", nlohmann::json::array()}, {"en", nlohmann::json::array()}}}};
}

// An empty vector gives an empty "models" array, with the key still there. The two providers cover
// both deployments, one cloud and one local.
inline nlohmann::json zembTestAICatalog(const std::vector<nlohmann::json>& models,
                                        const std::string& catalogVersion = "test-1", std::int64_t ttlSeconds = 3600) {
    return {{"schemaVersion", 1},
            {"catalogVersion", catalogVersion},
            {"updatedAt", "2026-12-01T00:00:00Z"},
            {"ttlSeconds", ttlSeconds},
            {"source", "test"},
            {"providers", {zembTestAIProvider("openai"), zembTestAIProvider("ollama", "local")}},
            {"models", models}};
}
