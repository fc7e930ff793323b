#include "platform/desktop/ReduceMotion.h"

#include "MemorySettings.h"

TEST(ReduceMotion, FollowsGnomesAnimationsSwitch)
{
    ASSERT_TRUE(memorySettingsWith("org.gnome.desktop.interface"));
    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    EXPECT_FALSE(platform::desktop::reduceMotion()); // animations are on by default
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    EXPECT_TRUE(platform::desktop::reduceMotion());
    g_settings_set_boolean(interface, "enable-animations", TRUE);
    EXPECT_FALSE(platform::desktop::reduceMotion());
    g_object_unref(interface);
}
