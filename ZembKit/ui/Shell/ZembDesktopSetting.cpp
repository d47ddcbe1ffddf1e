// GLib's headers clash with Qt's keywords, so this file includes no Qt header.
#include "ZembKit/ui/Shell/ZembDesktopSetting.hpp"

#include <gio/gio.h>

// Fetches one string from the desktop's GSettings. Schema, key and type are checked in that order
// before the value is read, because GLib ends the process when asked for a key the schema lacks.
std::optional<std::string> zembDesktopSettingString(const std::string& schema, const std::string& key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    // TRUE also searches the parent sources. The schema found is a reference held here, so it is
    // released once at the end.
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema.c_str(), TRUE);
    if (!found)
        return std::nullopt;
    std::optional<std::string> result;
    if (g_settings_schema_has_key(found, key.c_str())) {
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(found, key.c_str());
        const bool isString = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_STRING);
        g_settings_schema_key_unref(schemaKey);
        if (isString) {
            GSettings* settings = g_settings_new_full(found, nullptr, nullptr);
            gchar* value = g_settings_get_string(settings, key.c_str());
            result = value ? std::string(value) : std::string();
            g_free(value);
            g_object_unref(settings);
        }
    }
    g_settings_schema_unref(found);
    return result;
}
