// The caret blinks while the writer works and rests after the desktop's timeout.
#include "shell/caret_blink.h"

#include <gtest/gtest.h>

#include "shell/shell_harness.h"

namespace sorvane::shell {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(CaretRest, RestsOnceTheTimeoutPassesWithoutInput) {
  CaretRest rest(10 * kSecond);
  rest.on_input(100 * kSecond);
  EXPECT_EQ(rest.due_in(104 * kSecond), 6 * kSecond);
  rest.on_input(105 * kSecond);
  EXPECT_EQ(rest.due_in(110 * kSecond), 5 * kSecond) << "input moves the moment";
  EXPECT_EQ(rest.due_in(116 * kSecond), 0);
  rest.rest();
  EXPECT_TRUE(rest.resting());
  EXPECT_EQ(rest.due_in(117 * kSecond), std::nullopt);
  EXPECT_TRUE(rest.on_input(120 * kSecond)) << "input wakes a resting caret";
  EXPECT_FALSE(rest.resting());
  EXPECT_FALSE(rest.on_input(121 * kSecond)) << "a blinking caret has nothing to wake";
  EXPECT_EQ(rest.due_in(121 * kSecond), 10 * kSecond);
}

TEST(CaretRest, FollowsTheDesktopsBlinkSettings) {
  EXPECT_EQ(caret_blink_timeout_us(TRUE, 10), 10 * kSecond);
  EXPECT_EQ(caret_blink_timeout_us(TRUE, G_MAXINT), std::nullopt) << "blinks for ever";
  EXPECT_EQ(caret_blink_timeout_us(FALSE, 10), 0) << "never blinks";
  EXPECT_EQ(caret_blink_timeout_us(TRUE, 0), 0);

  CaretRest forever(std::nullopt);
  forever.on_input(0);
  EXPECT_EQ(forever.due_in(1000 * kSecond), std::nullopt);

  CaretRest never(0);
  EXPECT_TRUE(never.resting()) << "rests from the start";
  EXPECT_FALSE(never.on_input(kSecond)) << "and input does not wake it";
  EXPECT_TRUE(never.resting());
}

gint blink_time(GtkSettings* settings) {
  gint time = 0;
  g_object_get(settings, "gtk-cursor-blink-time", &time, nullptr);
  return time;
}

void press_key(GtkWidget* widget) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.keyval = GDK_KEY_x;
  event->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget, "key-press-event", event, &handled);
  gdk_event_free(event);
}

// The real view and GTK's settings: the blink time WebKit reads is made endless while the caret
// rests and given back to the desktop's value at the next key.
TEST(CaretBlink, RestsTheViewsCaretAfterTheTimeoutAndWakesItAtAKey) {
  testing::start_gtk();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-cursor-blink-timeout", 1, nullptr);
  gint desktop = blink_time(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  {
    CaretBlink blink(WEBKIT_WEB_VIEW(view));
    EXPECT_FALSE(blink.resting());
    ASSERT_TRUE(testing::spin_until([&] { return blink.resting(); }, std::chrono::seconds(30)));
    EXPECT_GT(blink_time(settings), 100'000'000);

    press_key(view);
    EXPECT_FALSE(blink.resting());
    EXPECT_EQ(blink_time(settings), desktop);
    ASSERT_TRUE(testing::spin_until([&] { return blink.resting(); }, std::chrono::seconds(30)))
        << "rests again after the next quiet spell";
  }
  EXPECT_EQ(blink_time(settings), desktop) << "the view's end gives the desktop's value back";
  gtk_widget_destroy(window);
  gtk_settings_reset_property(settings, "gtk-cursor-blink-timeout");
}

}  // namespace
}  // namespace sorvane::shell
