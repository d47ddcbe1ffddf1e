#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"

// What choosing a model row means for the AI connection setting, and which rows the
// setting names. Shared by the settings card and the command-line probe.
class ZembAIModelSelection {
public:
    ZembAIModelSelection() = delete;

    // The whole new setting for a chosen row. Managed rows and cloud rows under the credits
    // provider go to the gateway; Ollama rows to the local Ollama server; other local and
    // cloud rows speak the OpenAI format. A catalog provider's base is taken only when the
    // endpoint it makes is https or http to a loopback address; otherwise the fixed local
    // (port 1234) or public OpenAI endpoint applies, so a choice never sends a key to another
    // host in the clear. `current` decides only between the gateway and the own key.
    static ZembAIConfig configuration(const ZembUnifiedModelRowItem& row, const ZembAIConfig& current,
                                      const ZembAIModelCatalogDocument& document);

    // Whether the configured model names the row: the model trimmed and lower-cased against
    // the row's lower-cased API id, id or Ollama tag. An empty or blank model names no row.
    static bool isRowSelected(const ZembUnifiedModelRowItem& row, const ZembAIConfig& config);
    static bool isRowSelected(const ZembUnifiedModelRowItem& row, std::string_view configuredModel);

    // The first row the configured model names, or nothing.
    static std::optional<ZembUnifiedModelRowItem> selectedRow(const std::vector<ZembUnifiedModelRowItem>& rows,
                                                              std::string_view configuredModel);

    // The active chip's label: the first selected row's name, else the model as stored when
    // not empty, else "Zembrakor Auto".
    static std::string activeLabel(const std::vector<ZembUnifiedModelRowItem>& rows, const ZembAIConfig& config);
};
