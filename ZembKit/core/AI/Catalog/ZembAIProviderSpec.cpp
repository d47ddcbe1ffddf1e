#include "ZembKit/core/AI/Catalog/ZembAIProviderSpec.hpp"

#include "ZembKit/core/Support/ZembUnicode.hpp"

bool zembAIDeploymentIsLocal(std::string_view deployment) {
    // Lower-cased without a locale, then compared under canonical equivalence; "local" is
    // ASCII, so a text of any other length or script is never it.
    return ZembAICatalogValue::sameText(ZembUnicode::lowercased(deployment), "local");
}

bool ZembAIProviderSpec::isLocal() const {
    return zembAIDeploymentIsLocal(deployment);
}
