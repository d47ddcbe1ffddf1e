/*
 * Supplies the texts of the memory-fit values, the free-price test and the fit of a model to a
 * host's memory. Both text conversions read one table, so a new fit value needs a row there to
 * convert in either direction.
 */
#include "ZembKit/core/AI/Catalog/ZembAIModelSpec.hpp"

#include "ZembKit/core/AI/Catalog/ZembAIProviderSpec.hpp"

namespace {

constexpr std::array<std::pair<ZembAIRamFit, std::string_view>, 4> ramFitTexts{{
    {ZembAIRamFit::comfortable, "comfortable"},
    {ZembAIRamFit::tight, "tight"},
    {ZembAIRamFit::exceeds, "exceeds"},
    {ZembAIRamFit::cloud, "cloud"},
}};

bool isZeroOrAbsent(const std::optional<double>& price) {
    return !price || *price == 0.0;
}

}  // namespace

std::string_view rawValue(ZembAIRamFit fit) {
    for (const auto& [value, text] : ramFitTexts) {
        if (value == fit)
            return text;
    }
    // A value without a table row gives an empty text, not an error.
    return {};
}

std::optional<ZembAIRamFit> fromRaw(std::type_identity<ZembAIRamFit>, std::string_view text) {
    for (const auto& [value, raw] : ramFitTexts) {
        if (raw == text)
            return value;
    }
    return std::nullopt;
}

bool ZembAIModelPricing::isFree() const {
    return isZeroOrAbsent(inputPer1M) && isZeroOrAbsent(outputPer1M);
}

bool ZembAIModelSpec::isLocal() const {
    return zembAIDeploymentIsLocal(deployment);
}

ZembAIRamFit ZembAIModelSpec::ramFit(double hostRamGB) const {
    if (!isLocal() || !localSpecs)
        return ZembAIRamFit::cloud;
    // With neither figure given the limits are 8 and 12 GB: a 16 GB host is comfortable, a 10 GB
    // host tight and a 6 GB host exceeds.
    const double minimum = localSpecs->minRamGb.value_or(8.0);
    const double recommended = localSpecs->recommendedRamGb.value_or(minimum * 1.5);
    // Comparisons with NaN are false, so a NaN host falls through to exceeds.
    if (hostRamGB >= recommended)
        return ZembAIRamFit::comfortable;
    if (hostRamGB >= minimum)
        return ZembAIRamFit::tight;
    return ZembAIRamFit::exceeds;
}
