#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

// GIO names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

// Switches GSettings to in-process settings, so nothing of the machine's is read or
// written, and passes when the schema `schemaId` is installed.
inline ::testing::AssertionResult memorySettingsWith(const char* schemaId)
{
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema)
        return ::testing::AssertionFailure() << "GNOME's settings schemas are not installed (run scripts/setup)";
    g_settings_schema_unref(schema);
    return ::testing::AssertionSuccess();
}
