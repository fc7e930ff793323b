#include "platform/desktop/GSettings.h"

#include "platform/libraries/Libraries.h"
#include "platform/log/Log.h"

// GIO names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace platform::desktop::detail
{

namespace
{

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct KeyUnref {
    void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};

// The settings of `schemaId` when it has `key` of the GVariant type `type`.
std::unique_ptr<GSettings, GObjectUnref> settingsWith(const char* schemaId, const char* key, const char* type)
{
    // GIO is opened on the first look at the desktop's settings; without it there are none.
    static const bool opened = [] {
        const auto gio = libraries::open(libraries::Library::gio);
        if (!gio)
            log::write(QStringLiteral("Kivo: the desktop's settings cannot be read: ") + gio.error());
        return gio.has_value();
    }();
    if (!opened)
        return nullptr;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(g_settings_schema_source_lookup(source, schemaId, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), key))
        return nullptr;
    std::unique_ptr<GSettingsSchemaKey, KeyUnref> schemaKey(g_settings_schema_get_key(schema.get(), key));
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey.get()), G_VARIANT_TYPE(type)))
        return nullptr;
    return std::unique_ptr<GSettings, GObjectUnref>(g_settings_new_full(schema.get(), nullptr, nullptr));
}

} // namespace

std::optional<QString> gsettingsString(const char* schemaId, const char* key)
{
    const auto settings = settingsWith(schemaId, key, "s");
    if (!settings)
        return std::nullopt;
    gchar* value = g_settings_get_string(settings.get(), key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

std::optional<bool> gsettingsBool(const char* schemaId, const char* key)
{
    const auto settings = settingsWith(schemaId, key, "b");
    if (!settings)
        return std::nullopt;
    return g_settings_get_boolean(settings.get(), key) != FALSE;
}

} // namespace platform::desktop::detail
