#include "platform/desktop/ReduceMotion.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

// GIO names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

TEST(ReduceMotion, FollowsGnomesAnimationsSwitch)
{
    // In-process settings, so nothing of the machine's is read or written.
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema
        = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    ASSERT_TRUE(schema) << "GNOME's settings schemas are not installed (run scripts/setup)";
    g_settings_schema_unref(schema);

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    EXPECT_FALSE(platform::desktop::reduceMotion()); // animations are on by default
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    EXPECT_TRUE(platform::desktop::reduceMotion());
    g_settings_set_boolean(interface, "enable-animations", TRUE);
    EXPECT_FALSE(platform::desktop::reduceMotion());
    g_object_unref(interface);
}
