// Keys pressed after a button press wait until the page has seen the press, and then go in the
// order they came; none is lost when the page never tells.
#include "shell/input_order.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/strict_json.h"

#include "shell/shell_harness.h"

namespace sorvane::shell {
namespace {

constexpr std::int64_t kMs = 1000;

// Plays `script` on an InputHold with a limit of 500 ms, one step a word:
//   P<ms>[@<x>]  a press of the primary button goes to the page at that moment (the clock moves
//                there), at the screen point (x, 0) (x 0 unless given)
//   B<ms>        a press the shell takes for itself (the resize border)
//   U            the primary button goes up in the view
//   V[@<x>]      the primary button goes up, its press having gone to the page, at (x, 0)
//   R[@<x>]      the page reports a press at (x, 0)
//   RV[@<x>]     the page reports a release at (x, 0)
//   S[<n>]       the page reports fence n (the last one sent unless given)
//   K            the page reports that it took a key (a sign of its life)
//   X            the page is gone (its web process ended)
//   T<ms>        the clock moves to that moment and the limit is looked at
//   F / I        the view loses / gets the focus
//   other        a key arrives (a name of ours: "a", "/a" for its release); "a*" shows the
//                primary button held
// Answers what was handed to the view, in order: what went on as it came as itself, and what
// a step let go as "<step>:<event>,<event>", with "fence<n>" where a fence was sent.
std::string play(const std::string& script) {
  InputHold<std::string> hold(500 * kMs, 500 * kMs);
  std::vector<std::string> out;
  std::int64_t now = 0;
  std::optional<std::uint16_t> last_fence;
  auto point = [](const std::string& word) {
    auto at = word.find('@');
    return at == std::string::npos ? 0 : std::stoi(word.substr(at + 1));
  };
  auto went = [&](const std::string& step, InputHold<std::string>::Handed handed) {
    if (handed.fence) {
      last_fence = handed.fence;
      handed.events.push_back("fence" + std::to_string(*handed.fence));
    }
    if (handed.events.empty()) return;
    if (handed.events.size() == 1 && handed.events[0] == step) {
      out.push_back(step);
      return;
    }
    std::string group = step + ":";
    for (std::size_t i = 0; i < handed.events.size(); ++i) group += (i ? "," : "") + handed.events[i];
    out.push_back(group);
  };
  std::istringstream words(script);
  for (std::string word; words >> word;) {
    if (word[0] == 'P' || word[0] == 'B') {
      now = std::stoll(word.substr(1)) * kMs;
      if (word[0] == 'P') went(word, hold.press(word, now, PressMark{1, point(word), 0}));
      else went(word, hold.press_taken(1, now));
    } else if (word == "U") {
      hold.button_up(1);
      if (hold.pointer_waits()) hold.keep_pointer(word);
      else out.push_back(word);
    } else if (word[0] == 'V') {
      went(word, hold.press(word, now, PressMark{1, point(word), 0, true}));
    } else if (word[0] == 'R') {
      went(word, hold.page_pressed(PressMark{1, point(word), 0, word.starts_with("RV")}, now));
    } else if (word[0] == 'S') {
      std::uint16_t fence = word.size() > 1 ? static_cast<std::uint16_t>(std::stoi(word.substr(1))) : last_fence.value_or(0);
      went(word, hold.fence_seen(fence, now));
    } else if (word == "K") {
      hold.page_alive(now);
    } else if (word == "X") {
      went(word, hold.page_gone());
    } else if (word[0] == 'T') {
      now = std::stoll(word.substr(1)) * kMs;
      went(word, hold.expire(now));
    } else if (word == "F") {
      went(word, hold.focus_out());
    } else if (word == "I") {
      hold.focus_in();
    } else {
      bool held_down = word.back() == '*';
      std::string key = held_down ? word.substr(0, word.size() - 1) : word;
      if (hold.key_waits(now, held_down ? 1 : 0)) hold.keep_key(key);
      else out.push_back(key);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? " " : "") + out[i];
  return joined;
}

TEST(InputHold, KeysAndPressesReachThePageInTheOrderTheyCame) {
  struct Case {
    const char* what;
    const char* script;
    const char* handed;
  };
  const Case cases[] = {
      {"keys with no press go at once", "a /a b /b", "a /a b /b"},
      {"keys after a press wait for the page to report it, then go in order", "P0 a /a b /b R c", "P0 R:a,/a,b,/b c"},
      {"a press the page saw before any key holds nothing back", "P0 R a", "P0 a"},
      {"keys after a click wait for the page to report its release, where a button acts", "P0 V R a RV b", "P0 V RV:a b"},
      {"a report of a press is none of its release, nor the other way", "P0 a RV R V b R RV c", "P0 R:a V:fence0"},
      {"a release after keys waits for their fence", "P0 R a V b S RV c", "P0 a V:fence0 S:V RV:b c"},
      {"a press after keys waits for their fence, and keys after it for its report", "a P0 b S R c", "a P0:fence0 S:P0 R:b c"},
      {"pointer events after a press that waits wait behind it", "a P0 U b S R", "a P0:fence0 S:P0,U R:b"},
      {"once the fence is back a press needs none until keys go again", "a P0 S R U P10 b R c", "a P0:fence0 S:P0 U P10 R:b c"},
      {"a held key repeats in order, its release last", "P0 a a a /a R", "P0 R:a,a,a,/a"},
      {"a second press waits behind keys typed after the first", "P0 a P10 b R S c R d", "P0 R:a,fence0 S:P10 R:b,c d"},
      {"a double click holds nothing back", "P0 U P10 U R R a", "P0 U P10 U a"},
      {"the page never reports: the keys go at the limit", "P0 a T499 b T500 c", "P0 T500:a,b c"},
      {"each wait has a limit of its own", "P0 a T400 P400 b T500 T999 T1000 T1499 T1500 c",
       "P0 T500:a,fence0 T1000:P400 T1500:b c"},
      {"a page that goes on taking keys is waited for", "a P0 T400 K T800 K T1299 T1300 b", "a P0:fence0 T1300:P0"},
      {"a page whose process ended is not waited for", "a P0 b X c", "a P0:fence0 X:P0,b c"},
      {"a late report of a press given up on lets no key go (it waits for its fence)", "P0 a T500 U P600 c R d R e",
       "P0 T500:a U P600:fence0"},
      {"... nor once the newer press went, until that one's report", "P0 a T500 U P600 c R d S R e",
       "P0 T500:a U P600:fence0 S:P600 R:c,d e"},
      {"... and with no key before the newer press", "P0 T500 U P600 c R d R e", "P0 U P600 R:c,d e"},
      {"a late report of a fence given up on lets nothing go", "a P0 T500 R b P600 S0 c S1 R",
       "a P0:fence0 T500:P0 b P600:fence1 S1:P600 R:c"},
      {"a report of no press handed lets nothing go", "P0 a R@50 b R", "P0 R:a,b"},
      {"a report of a later press forgets the earlier ones, which made no DOM press", "P0 U P10@50 a R@50 b",
       "P0 U P10@50 R@50:a b"},
      {"the focus leaving lets everything go and forgets the reports owed", "P0 a F b R c", "P0 F:a b c"},
      {"nothing waits: the limit and the focus hand on nothing", "T1000 F a", "a"},
      {"a press the shell takes for itself holds nothing back", "B0 a U b", "a U b"},
      {"a press the shell takes lets no key overtake a press not reported, nor the focus it takes", "P0 a B10 b F c R d",
       "P0 R:a,b,c d"},
      {"once the focus came back, leaving it lets everything go again", "P0 a B10 I F b", "P0 F:a b"},
      {"keys showing a press still on its way wait for it and its report", "a* /a* P5 U b R c", "P5 U R:a,/a,b c"},
      {"a held button the view saw go down holds nothing back", "P0 R a* U b", "P0 a U b"},
      {"a press on its way that never comes: the keys go at the limit", "T100 a* T599 b T600 c", "T600:a,b c"},
      {"a press on its way the shell takes: the keys go with it", "T100 a* B105 b", "B105:a b"},
      {"a press on its way behind a press owed: keys before it wait only for the first", "P0 a U b* R c P5 S R d",
       "P0 U R:a P5:fence0 S:P5 R:b,c d"},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.script), c.handed) << c.what << ": " << c.script;
}

TEST(InputHold, OnlyReportsOwedHaveALimit) {
  InputHold<int> hold(500 * kMs, 500 * kMs);
  EXPECT_FALSE(hold.holding());
  EXPECT_EQ(hold.due_in(0), std::nullopt);
  EXPECT_EQ(hold.press(1, 100 * kMs, PressMark{}).events, std::vector<int>{1});
  EXPECT_TRUE(hold.holding());
  EXPECT_EQ(hold.due_in(300 * kMs), 300 * kMs);
  EXPECT_EQ(hold.due_in(700 * kMs), 0);
  hold.page_pressed(PressMark{}, 700 * kMs);
  EXPECT_FALSE(hold.holding());
  EXPECT_EQ(hold.due_in(700 * kMs), std::nullopt);
}

// A window with a web view of its own under an `InputOrder`, showing a page that writes down, in
// the order it was given them, every key (its `key`) and every press (its screen point); events
// go through the display's own queue, as the display's do. Input waits for the page up to
// `limit` (longer than the real one where the limit is not what a test is about, so that a
// loaded machine's slow page is still waited for).
class OrderedView {
 public:
  explicit OrderedView(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    testing::start_gtk();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
    // Presses at the left edge are the shell's own here, as the resize border's are.
    order_ = std::make_unique<InputOrder>(WEBKIT_WEB_VIEW(view_), [](const GdkEventButton& event) { return event.x < 5; },
                                          std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
    // ... and stop there, as the resize border does.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer) -> gboolean {
                       return event->x < 5;
                     }),
                     nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), kPage, "http://localhost/");
    if (!testing::spin_until([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_)) && eval("window.ready === true") == "true"; },
                             std::chrono::seconds(60))) {
      throw std::runtime_error("the test page never loaded");
    }
    gtk_widget_grab_focus(view_);
    eval("document.getElementById('text').focus(); seen.length = 0; true");
  }
  ~OrderedView() {
    order_.reset();
    gtk_widget_destroy(window_);
  }

  InputOrder& order() { return *order_; }
  GtkWidget* view() { return view_; }

  /// A key goes down and comes up, through the display's queue; `time` 0 is an input method's.
  void key(guint keyval, guint state = 0, std::optional<guint32> time = std::nullopt) {
    put_key(GDK_KEY_PRESS, keyval, state, time);
    put_key(GDK_KEY_RELEASE, keyval, state, time);
  }
  void put_key(GdkEventType type, guint keyval, guint state = 0, std::optional<guint32> time = std::nullopt) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = time ? *time : next_time();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) && count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    put(event);
  }
  /// A press and a release of `button` at (x, y) of the view.
  void click(double x, double y, guint button = 1) {
    put_pointer(GDK_BUTTON_PRESS, x, y, button);
    put_pointer(GDK_BUTTON_RELEASE, x, y, button);
  }
  void put_pointer(GdkEventType type, double x, double y, guint button = 1) {
    GdkEvent* event = gdk_event_new(type);
    GdkWindow* window = gtk_widget_get_window(view_);
    int left = 0, top = 0;
    gdk_window_get_origin(window, &left, &top);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.x_root = left + x;
      event->motion.y_root = top + y;
      event->motion.time = next_time();
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.button = button;
      event->button.x = x;
      event->button.y = y;
      event->button.x_root = left + x;
      event->button.y_root = top + y;
      event->button.time = next_time();
      if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK << (button - 1);
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    put(event);
  }

  /// The view loses or gets the focus, as GTK tells it.
  void focus(bool in) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view_)));
    event->focus_change.in = in;
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, in ? "focus-in-event" : "focus-out-event", event, &handled);
    gdk_event_free(event);
  }

  /// Keeps the page busy for `ms` (its thread runs a loop), from now on.
  void busy(int ms) { webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), busy_loop(ms).c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr); }
  /// The page's next pointer move keeps it busy for `ms`.
  void slow_move(int ms) { eval("slowMove = " + std::to_string(ms) + "; true"); }

  /// What the page was given, in order: "a" for a key, "P<x>" for a press at screen x (of the view's x).
  std::vector<std::string> seen() {
    std::string json = eval("seen");
    std::vector<std::string> out;
    for (auto item : Json::parse(json)) {
      std::string text = item.get<std::string>();
      if (text.starts_with("P")) {
        int left = 0, top = 0;
        gdk_window_get_origin(gtk_widget_get_window(view_), &left, &top);
        text = "P" + std::to_string(std::stoi(text.substr(1)) - left);
      }
      out.push_back(text);
    }
    return out;
  }
  /// Spins until the page was given `count` keys and presses; answers what it was given.
  std::vector<std::string> seen_when(std::size_t count) {
    std::vector<std::string> now;
    testing::spin_until([&] { return (now = seen()).size() >= count; }, std::chrono::seconds(20));
    return now;
  }

  /// Runs `script` in the page and answers its value as JSON ("" when it failed).
  std::string eval(const std::string& script) {
    struct Answer {
      bool done = false;
      std::string json;
    } answer;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* answer = static_cast<Answer*>(data);
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            char* json = jsc_value_to_json(value, 0);
            answer->json = json ? json : "";
            g_free(json);
            g_object_unref(value);
          }
          answer->done = true;
        },
        &answer);
    testing::spin_until([&] { return answer.done; }, std::chrono::seconds(30));
    return answer.json;
  }

 private:
  static constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0">
<textarea id="text" style="position:absolute;left:20px;top:20px;width:300px;height:100px"></textarea>
<script>
window.seen = [];
addEventListener('keydown', (event) => seen.push(event.key), true);
addEventListener('pointerdown', (event) => seen.push('P' + event.screenX), true);
window.slowMove = 0;
addEventListener('mousemove', () => {
  const end = performance.now() + slowMove;
  slowMove = 0;
  while (performance.now() < end);
}, true);
window.ready = true;
</script></body></html>)HTML";

  static std::string busy_loop(int ms) {
    return "{ const end = performance.now() + " + std::to_string(ms) + "; while (performance.now() < end); } true";
  }
  static guint32 next_time() {
    static guint32 time = 1000;
    return time += 10;
  }
  void put(GdkEvent* event) {
    gdk_event_put(event);
    gdk_event_free(event);
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::unique_ptr<InputOrder> order_;
};

using Seen = std::vector<std::string>;

// Keys typed just before a click reach the page before the click, though the page was busy and
// the view had them still in hand when the press came.
TEST(InputOrder, KeysTypedBeforeAPressReachThePageBeforeIt) {
  OrderedView view;
  view.busy(400);
  view.key(GDK_KEY_a);
  view.key(GDK_KEY_b);
  view.click(400, 300);
  view.key(GDK_KEY_c);
  EXPECT_EQ(view.seen_when(4), (Seen{"a", "b", "P400", "c"}));
}

// Generated scripts of keys and clicks, with the page busy now and then (its thread, or the
// pointer's move before a press), played through the display's queue: the page is given every
// key and every press of the page once, in the order the writer made them. The writer's order
// is the oracle; the view and the page are the real ones.
TEST(InputOrder, GeneratedScriptsReachThePageInTheWritersOrder) {
  OrderedView view;
  std::uint32_t seed = 81;
  auto draw = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int script = 0; script < 12; ++script) {
    view.eval("seen.length = 0; true");
    Seen expected;
    std::string steps;
    for (int step = 0; step < 14; ++step) {
      switch (draw(9)) {
        case 0:
          view.busy(static_cast<int>(50 + draw(350)));
          steps += " busy";
          break;
        case 1:
        case 2: {
          // A click somewhere on the page (the pointer moved there first, now and then slowly).
          double x = 360 + 20 * draw(15), y = 200 + 20 * draw(15);
          if (draw(3) == 0) {
            view.slow_move(static_cast<int>(50 + draw(300)));
            view.put_pointer(GDK_MOTION_NOTIFY, x, y);
            steps += " move";
          }
          view.click(x, y);
          expected.push_back("P" + std::to_string(static_cast<int>(x)));
          steps += " P" + std::to_string(static_cast<int>(x));
          break;
        }
        case 3:
          // A press the window takes: the page never sees it.
          view.click(2, 300);
          steps += " border";
          break;
        default: {
          std::string key(1, static_cast<char>('a' + draw(26)));
          view.key(gdk_unicode_to_keyval(key[0]));
          expected.push_back(key);
          steps += " " + key;
        }
      }
    }
    EXPECT_EQ(view.seen_when(expected.size()), expected) << "script" << steps;
    ASSERT_TRUE(testing::spin_until([&] { return !view.order().holding(); }, std::chrono::seconds(20)));
  }
}

// Keys typed just after a click reach the page after it, though the page was slow to take the
// pointer's move before the press (the view hands the page a press only after that move).
TEST(InputOrder, KeysTypedAfterAPressReachThePageAfterIt) {
  OrderedView view;
  view.slow_move(300);
  view.put_pointer(GDK_MOTION_NOTIFY, 400, 300);
  view.click(400, 300);
  view.key(GDK_KEY_a);
  view.key(GDK_KEY_b);
  EXPECT_EQ(view.seen_when(3), (Seen{"P400", "a", "b"}));
}

// Keys typed just after a click reach the page after the click's release, which is where a
// button acts: the press's own listeners were slow, and the page reported the press before them.
TEST(InputOrder, KeysTypedAfterAClickReachThePageAfterItsRelease) {
  OrderedView view;
  view.eval(R"JS(addEventListener('mouseup', (event) => seen.push('U'), true);
    addEventListener('mousedown', () => { const end = performance.now() + 300; while (performance.now() < end); });
    true)JS");
  view.click(400, 300);
  view.key(GDK_KEY_a);
  EXPECT_EQ(view.seen_when(3), (Seen{"P400", "U", "a"}));
}

// A press given up on (here as the view lost the focus) is reported later: that report is of
// that press, and the keys typed after a newer press at the same point still wait for the newer.
TEST(InputOrder, ALateReportOfAnOlderPressLetsNoKeyOvertakeANewerPress) {
  OrderedView view;
  view.busy(1500);
  view.click(400, 300);
  testing::spin_for(std::chrono::milliseconds(50));
  view.focus(false);
  view.focus(true);
  ASSERT_FALSE(view.order().holding());
  view.click(400, 300);
  view.key(GDK_KEY_c);
  view.key(GDK_KEY_d);
  EXPECT_EQ(view.seen_when(4), (Seen{"P400", "P400", "c", "d"}));
}

// Keys an input method makes carry no time: one of them is no key WebKit hands back, and it
// waits behind a press as any key does.
TEST(InputOrder, KeysOfAnInputMethodWithoutATimeWaitBehindAPress) {
  OrderedView view;
  view.key(GDK_KEY_x, 0, 0);
  ASSERT_EQ(view.seen_when(1), (Seen{"x"}));
  view.slow_move(300);
  view.put_pointer(GDK_MOTION_NOTIFY, 400, 300);
  view.click(400, 300);
  view.key(GDK_KEY_x, 0, 0);
  EXPECT_EQ(view.seen_when(3), (Seen{"x", "P400", "x"}));
}

// WebKit hands a key the page left alone back to the window, however many keys it was given
// since: such a key passes as it is, and is neither lost nor given to the page twice.
TEST(InputOrder, KeysWebKitHandsBackPassHoweverOld) {
  OrderedView view;
  // The page takes letters (into its text) and leaves F19 and F20 alone; those come back.
  // What comes back: the window's own handlers after the view's see only keys no one took.
  std::vector<guint> handed_back;
  GtkWidget* window = gtk_widget_get_toplevel(view.view());
  gulong watch = g_signal_connect_after(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer out) -> gboolean {
                                          static_cast<std::vector<guint>*>(out)->push_back(event->keyval);
                                          return FALSE;
                                        }),
                                        &handed_back);
  view.busy(300);
  view.key(GDK_KEY_F19);
  for (int i = 0; i < 300; ++i) view.key(GDK_KEY_a);
  view.key(GDK_KEY_F20);
  // A key showing the primary button held, which the view has not seen go down: keys wait for
  // that press (until the limit: it never comes) while the page hands back the two above.
  view.key(GDK_KEY_x, GDK_BUTTON1_MASK);
  Seen expected{"F19"};
  expected.insert(expected.end(), 300, "a");
  expected.push_back("F20");
  expected.push_back("x");
  view.seen_when(expected.size());
  testing::spin_until([&] { return !view.order().holding(); }, std::chrono::seconds(5));
  testing::spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(view.seen(), expected) << "each key once, in order";
  EXPECT_EQ(handed_back, (std::vector<guint>{GDK_KEY_F19, GDK_KEY_F20})) << "the keys the page left alone came back to the window";
  g_signal_handler_disconnect(window, watch);
}

// A press the window takes for itself (the resize border: the window manager then takes the
// keyboard for a while, and the view loses the focus) lets no key overtake a press of the page
// not reported yet.
TEST(InputOrder, APressTheWindowTakesLetsNoKeyOvertakeAPressNotReported) {
  OrderedView view;
  view.slow_move(300);
  view.put_pointer(GDK_MOTION_NOTIFY, 400, 300);
  view.click(400, 300);
  view.key(GDK_KEY_a);
  testing::spin_until([&] { return view.order().holding(); }, std::chrono::seconds(5));
  view.put_pointer(GDK_BUTTON_PRESS, 2, 300);
  testing::spin_for(std::chrono::milliseconds(30));
  view.focus(false);
  EXPECT_TRUE(view.order().holding()) << "the key still waits for the page's press";
  EXPECT_EQ(view.seen_when(2), (Seen{"P400", "a"}));
}

}  // namespace
}  // namespace sorvane::shell
