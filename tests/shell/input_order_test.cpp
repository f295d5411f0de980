// Keys pressed after a button press wait until the page has seen the press, and then go in the
// order they came; none is lost when the page never tells.
#include "shell/input_order.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/shell_harness.h"

namespace sorvane::shell {
namespace {

constexpr std::int64_t kMs = 1000;

// Plays `script` on a KeyHold with a limit of 500 ms, one step a word:
//   P<ms>  a press of the primary button goes to the page at that moment (the clock moves there)
//   B<ms>  the same, taken by the shell for itself (the resize border)
//   U      the primary button goes up in the view
//   R      the page reports a press
//   T<ms>  the clock moves to that moment and the limit is looked at
//   F      the view loses the focus
//   other  a key arrives (a name of ours: "a", "/a" for its release); "a*" shows the primary
//          button held
// Answers what was handed to the view, in order: a key that went at once as itself, keys that
// waited as "<step>:<key>,<key>" after the step that let them go.
std::string play(const std::string& script) {
  KeyHold<std::string> hold(500 * kMs);
  std::vector<std::string> out;
  std::int64_t now = 0;
  auto went = [&](const std::string& step, const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::string group = step + ":";
    for (std::size_t i = 0; i < keys.size(); ++i) group += (i ? "," : "") + keys[i];
    out.push_back(group);
  };
  std::istringstream words(script);
  for (std::string word; words >> word;) {
    if (word[0] == 'P' || word[0] == 'B') {
      now = std::stoll(word.substr(1)) * kMs;
      went(word.substr(0, 1), hold.press(1, now, word[0] == 'P'));
    } else if (word == "U") {
      hold.release_button(1);
    } else if (word == "R") {
      went(word, hold.page_pressed());
    } else if (word[0] == 'T') {
      now = std::stoll(word.substr(1)) * kMs;
      went(word, hold.expire(now));
    } else if (word == "F") {
      went(word, hold.release());
    } else if (word.back() == '*') {
      if (auto key = hold.key(word.substr(0, word.size() - 1), now, 1)) out.push_back(*key);
    } else if (auto key = hold.key(word, now)) {
      out.push_back(*key);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? " " : "") + out[i];
  return joined;
}

TEST(KeyHold, KeysWaitForThePageToSeeThePressBeforeThem) {
  struct Case {
    const char* what;
    const char* script;
    const char* handed;
  };
  const Case cases[] = {
      {"keys with no press before them go at once", "a /a b /b", "a /a b /b"},
      {"keys after a press wait for the page, then go in order", "P0 a /a b /b R c", "R:a,/a,b,/b c"},
      {"a press the page saw before any key holds nothing back", "P0 R a", "a"},
      {"keys before the press go at once", "a P0 b R", "a R:b"},
      {"a held key repeats in order, its release last", "P0 a a a /a R", "R:a,a,a,/a"},
      {"two presses (a double click) wait for both reports", "P0 a P10 b R c R d", "R:a,b,c d"},
      {"the page never reports: the keys go at the limit", "P0 a T499 b T500 c", "T500:a,b c"},
      {"a later press moves the limit", "P0 a T400 P400 b T500 T899 T900 c", "T900:a,b c"},
      {"a report after the limit is not owed and changes nothing", "P0 a T500 R b P600 c R d", "T500:a b R:c d"},
      {"the focus leaving lets the keys go and forgets the reports owed", "P0 a F b R c", "F:a b c"},
      {"nothing waits: the limit and the focus hand on nothing", "T1000 F a", "a"},
      {"a press the shell takes for itself holds nothing back", "B0 a U b", "a b"},
      {"keys showing a press still on its way wait for it and its report", "a* /a* P5 U b R c", "R:a,/a,b c"},
      {"a held button the view saw go down holds nothing back", "P0 R a* U b", "a b"},
      {"a press on its way that never comes: the keys go at the limit", "T100 a* T599 b T600 c", "T600:a,b c"},
      {"a press on its way the shell takes: the keys go with it", "T100 a* B105 b", "B:a b"},
      {"a press on its way behind a press owed: both are waited for", "P0 a U b* R c P5 R d", "R:a,b,c d"},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.script), c.handed) << c.what << ": " << c.script;
}

TEST(KeyHold, OnlyOwedReportsHaveALimit) {
  KeyHold<int> hold(500 * kMs);
  EXPECT_FALSE(hold.holding());
  EXPECT_EQ(hold.due_in(0), std::nullopt);
  hold.press(1, 100 * kMs);
  EXPECT_TRUE(hold.holding());
  EXPECT_EQ(hold.due_in(300 * kMs), 300 * kMs);
  EXPECT_EQ(hold.due_in(700 * kMs), 0);
  hold.page_pressed();
  EXPECT_FALSE(hold.holding());
  EXPECT_EQ(hold.due_in(700 * kMs), std::nullopt);
}

// Emits an event of the pointer or the keyboard on the view, as GTK does for one of the display.
void emit(GtkWidget* view, GdkEventType type, const char* signal, guint detail, double x = 0, double y = 0) {
  GdkEvent* event = gdk_event_new(type);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkWindow* window = gtk_widget_get_window(view);
  static guint32 time = 1000;
  time += 10;
  if (type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) {
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.keyval = detail;
    event->key.time = time;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), detail, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  } else if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.x = x;
    event->motion.y = y;
    event->motion.time = time;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  } else {
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.button = detail;
    event->button.x = x;
    event->button.y = y;
    event->button.time = time;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  }
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, signal, event, &handled);
  gdk_event_free(event);
}

// The decisions of the view's own handlers, on a bare view: which presses keep keys back, and
// that keys kept go on to the view's handlers, in order, after the limit or when the focus leaves.
TEST(InputOrder, HoldsKeysOnlyBehindPressesThePageWillSee) {
  testing::start_gtk();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::vector<guint> reached;
  {
    // Presses at the left edge are the shell's own here, as the resize border's are.
    InputOrder order(WEBKIT_WEB_VIEW(view), [](const GdkEventButton& event) { return event.x < 5; });
    // What the view's own handlers (after the order's) are given.
    gulong given = g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer out) -> gboolean {
                       static_cast<std::vector<guint>*>(out)->push_back(event->keyval);
                       return TRUE;
                     }),
                     &reached);

    struct Case {
      const char* what;
      GdkEventType type;
      guint button;
      double x;
      bool holds;
    };
    const Case cases[] = {
        {"a primary press", GDK_BUTTON_PRESS, 1, 300, true},
        {"a middle press", GDK_BUTTON_PRESS, 2, 300, true},
        {"a secondary press", GDK_BUTTON_PRESS, 3, 300, true},
        {"GDK's double press after a single one", GDK_2BUTTON_PRESS, 1, 300, false},
        {"GDK's triple press", GDK_3BUTTON_PRESS, 1, 300, false},
        {"a press of the back button", GDK_BUTTON_PRESS, 8, 300, false},
        {"a press the shell takes for itself", GDK_BUTTON_PRESS, 1, 2, false},
    };
    for (const Case& c : cases) {
      emit(view, c.type, "button-press-event", c.button, c.x, 200);
      EXPECT_EQ(order.holding(), c.holds) << c.what;
      // The focus leaving lets everything go.
      GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
      focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
      gboolean handled = FALSE;
      g_signal_emit_by_name(view, "focus-out-event", focus, &handled);
      gdk_event_free(focus);
      EXPECT_FALSE(order.holding()) << c.what;
      emit(view, GDK_BUTTON_RELEASE, "button-release-event", c.button, c.x, 200);
    }

    reached.clear();
    emit(view, GDK_BUTTON_PRESS, "button-press-event", 1, 300, 200);
    emit(view, GDK_KEY_PRESS, "key-press-event", GDK_KEY_a);
    emit(view, GDK_KEY_PRESS, "key-press-event", GDK_KEY_b);
    EXPECT_TRUE(reached.empty()) << "the keys wait for the page";
    ASSERT_TRUE(testing::spin_until([&] { return !order.holding(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reached, (std::vector<guint>{GDK_KEY_a, GDK_KEY_b})) << "and go at the limit, in order";
    emit(view, GDK_BUTTON_RELEASE, "button-release-event", 1, 300, 200);

    // The view goes while keys wait: they go with it.
    reached.clear();
    emit(view, GDK_BUTTON_PRESS, "button-press-event", 1, 300, 200);
    emit(view, GDK_KEY_PRESS, "key-press-event", GDK_KEY_c);
    EXPECT_TRUE(order.holding());
    g_signal_handler_disconnect(view, given);
  }
  testing::spin_for(std::chrono::milliseconds(kKeyHoldLimitUs / 1000 + 100));
  EXPECT_TRUE(reached.empty());
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace sorvane::shell
