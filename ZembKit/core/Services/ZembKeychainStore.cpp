#include "ZembKit/core/Services/ZembKeychainStore.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "ZembKit/core/Support/ZembUTF8.hpp"

namespace {

// The kit's generic-password class: items carry the schema name as well, so a lookup
// never returns another program's item with the same service and account.
const SecretSchema& schema() {
    static const SecretSchema genericPassword = {
        "ruv.idazezodu.ZembKit.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return genericPassword;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// D-Bus strings must be UTF-8, and libsecret takes C strings: anything else would be
// refused by the bus or cut at its first NUL and address a different item.
bool isSendable(std::string_view text) {
    return text.find('\0') == std::string_view::npos && ZembUTF8::isValid(text);
}

ZembKeychainError errorFrom(GError* error, const char* fallback) {
    if (error == nullptr)
        return ZembKeychainError(ZembKeychainError::kitDomain, 2, fallback);
    return ZembKeychainError(g_quark_to_string(error->domain), error->code, error->message);
}

}  // namespace

namespace ZembKeychainStore {

void save(std::string_view secret, std::string_view service, std::string_view account) {
    if (!isSendable(service) || !isSendable(account))
        throw ZembKeychainError(ZembKeychainError::kitDomain, 1,
                                "The service and the account must be UTF-8 text without NUL characters.");
    std::string serviceText(service);
    std::string accountText(account);
    deleteItem(service, account);

    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* rawError = nullptr;
    // The item's label is only what keyring browsers show; the service names it best.
    gboolean stored = secret_password_store_binary_sync(
        &schema(), SECRET_COLLECTION_DEFAULT, serviceText.c_str(), value.get(), nullptr, &rawError, "service",
        serviceText.c_str(), "account", accountText.c_str(), nullptr);
    ErrorPtr error(rawError);
    if (!stored || error)
        throw errorFrom(error.get(), "The secret could not be stored.");
}

std::optional<std::string> load(std::string_view service, std::string_view account) {
    if (!isSendable(service) || !isSendable(account))
        return std::nullopt;
    std::string serviceText(service);
    std::string accountText(account);
    GError* rawError = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(&schema(), nullptr, &rawError, "service",
                                                      serviceText.c_str(), "account", accountText.c_str(),
                                                      nullptr));
    ErrorPtr error(rawError);
    if (error || !value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes, length);
    if (!ZembUTF8::isValid(text))
        return std::nullopt;
    return text;
}

void deleteItem(std::string_view service, std::string_view account) {
    if (!isSendable(service) || !isSendable(account))
        return;
    std::string serviceText(service);
    std::string accountText(account);
    GError* rawError = nullptr;
    secret_password_clear_sync(&schema(), nullptr, &rawError, "service", serviceText.c_str(), "account",
                               accountText.c_str(), nullptr);
    ErrorPtr error(rawError);
}

}  // namespace ZembKeychainStore
