#include "shell/input_order.h"

#include <cmath>
#include <limits>
#include <string>

namespace sorvane::shell {
namespace {

// The page's message handler for what it was given. A message only lets waiting input go
// sooner, so any frame may send one: at worst input goes as soon as WebKit would send it anyway.
constexpr const char* kSeenHandler = "sorvaneInputSeen";

// A fence is the release of a key of a character no keyboard has (the private use plane 15),
// numbered by its character; a release inserts nothing and makes no input method act.
constexpr guint32 kFenceFirstCharacter = 0xF0000;

// Reports each button press the view hands the page, once, as the first listener on its way
// (the capturing phase of the window, before the page's own listeners exist), with its button
// and screen point. The press shows as a pointerdown and then a mousedown in the same task; a
// pointerdown whose default is prevented has no mousedown, a press on a disabled control has
// only the pointerdown, and a button pressed while another is held has no pointerdown. The
// buttons are those the shell counts (primary, middle, secondary). Each key the page takes is
// reported too, as a sign of its life; a fence never reaches the page's own listeners: it is
// stopped and reported here.
constexpr const char* kReportInput = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.sorvaneInputSeen;
  if (!handler) return;
  let reported = false;
  const report = (event) => handler.postMessage({ press: [event.button, event.screenX, event.screenY] });
  addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'mouse' || event.button < 0 || event.button > 2) return;
    report(event);
    reported = true;
    setTimeout(() => (reported = false), 0);
  }, true);
  addEventListener('mousedown', (event) => {
    if (reported) {
      reported = false;
      return;
    }
    if (event.button < 0 || event.button > 2) return;
    report(event);
  }, true);
  // The release of a press, the same way: a pointerup, or a mouseup alone when a pointerdown
  // was prevented or another button is still held.
  let released = false;
  addEventListener('pointerup', (event) => {
    if (event.pointerType !== 'mouse' || event.button < 0 || event.button > 2) return;
    handler.postMessage({ release: [event.button, event.screenX, event.screenY] });
    released = true;
    setTimeout(() => (released = false), 0);
  }, true);
  addEventListener('mouseup', (event) => {
    if (released) {
      released = false;
      return;
    }
    if (event.button < 0 || event.button > 2) return;
    handler.postMessage({ release: [event.button, event.screenX, event.screenY] });
  }, true);
  addEventListener('keydown', () => handler.postMessage({ key: true }), true);
  addEventListener('keyup', (event) => {
    const fence = event.key.length === 2 ? event.key.codePointAt(0) - 0xF0000 : -1;
    if (!(fence >= 0 && fence < 0xFFFE)) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    handler.postMessage({ fence });
  }, true);
})())JS";

// The event GDK is dispatching from the display's queue, while it does. Keys WebKit hands back
// to the window (a copy of a key it was given, which the page left alone) are dispatched past
// that queue, straight into GTK, and so are told apart from every key of the display or of an
// input method, however old they are. GDK has one dispatcher for the process, so this is one
// for the process too, put in place with the first order and kept (it only passes events on).
GdkEvent* display_event = nullptr;

void dispatch_display_event(GdkEvent* event, gpointer) {
  GdkEvent* outer = std::exchange(display_event, event);
  gtk_main_do_event(event);
  display_event = outer;
}

void watch_display_events() {
  static const bool watching = [] {
    gdk_event_handler_set(dispatch_display_event, nullptr, nullptr);
    return true;
  }();
  (void)watching;
}

// A number of the page's message, when it is a whole number within `low` and `high`.
std::optional<int> whole_number(JSCValue* value, double low, double high) {
  if (!value || !jsc_value_is_number(value)) return std::nullopt;
  double number = std::floor(jsc_value_to_double(value));
  if (!(number >= low && number <= high)) return std::nullopt;
  return static_cast<int>(number);
}

// The property `name` of a message, or of an array at `index`.
ObjectRef<JSCValue> property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object) || !jsc_value_object_has_property(object, name)) return ObjectRef<JSCValue>(nullptr);
  return ObjectRef<JSCValue>(jsc_value_object_get_property(object, name));
}
ObjectRef<JSCValue> element(JSCValue* array, guint index) {
  if (!jsc_value_is_array(array)) return ObjectRef<JSCValue>(nullptr);
  return ObjectRef<JSCValue>(jsc_value_object_get_property_at_index(array, index));
}

}  // namespace

InputOrder::InputOrder(WebKitWebView* view, std::function<bool(const GdkEventButton&)> taken, std::int64_t report_limit_us)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      taken_(std::move(taken)),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))),
      hold_(report_limit_us) {
  watch_display_events();
  script_.reset(webkit_user_script_new(kReportInput, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script_.get());
  webkit_user_content_manager_register_script_message_handler(content_.get(), kSeenHandler);
  message_handler_ = g_signal_connect(
      content_.get(), (std::string("script-message-received::") + kSeenHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<InputOrder*>(self)->on_page_message(webkit_javascript_result_get_js_value(result));
      }),
      this);

  // A page whose web process ended reports nothing more (the view loads it again).
  view_handlers_.push_back(g_signal_connect(
      view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        auto* order = static_cast<InputOrder*>(self);
        order->hand_on(order->hold_.page_gone());
        order->schedule();
      }),
      this));

  GtkWidget* widget = GTK_WIDGET(view);
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  auto button = G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
    return static_cast<InputOrder*>(self)->on_button(event);
  });
  view_handlers_.push_back(g_signal_connect(widget, "button-press-event", button, this));
  view_handlers_.push_back(g_signal_connect(widget, "button-release-event", button, this));
  auto pointer = G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
    return static_cast<InputOrder*>(self)->on_pointer(event);
  });
  for (const char* signal : {"motion-notify-event", "enter-notify-event", "leave-notify-event"})
    view_handlers_.push_back(g_signal_connect(widget, signal, pointer, this));
  auto key = G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
    return static_cast<InputOrder*>(self)->on_key(event);
  });
  view_handlers_.push_back(g_signal_connect(widget, "key-press-event", key, this));
  view_handlers_.push_back(g_signal_connect(widget, "key-release-event", key, this));
  // What waits goes before the view learns it lost the focus, which ends what it does.
  view_handlers_.push_back(g_signal_connect(
      widget, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        auto* order = static_cast<InputOrder*>(self);
        order->hand_on(order->hold_.focus_out());
        order->schedule();
        return FALSE;
      }),
      this));
  view_handlers_.push_back(g_signal_connect(
      widget, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<InputOrder*>(self)->hold_.focus_in();
        return FALSE;
      }),
      this));
}

InputOrder::~InputOrder() {
  if (timer_) g_source_remove(timer_);
  for (gulong handler : view_handlers_) g_signal_handler_disconnect(view_.get(), handler);
  g_signal_handler_disconnect(content_.get(), message_handler_);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), kSeenHandler);
  webkit_user_content_manager_remove_script(content_.get(), script_.get());
}

// Only a single press of the primary, middle or secondary button makes a DOM press of a mouse:
// the double and triple presses GDK adds after the second and third single ones make none, and
// neither do the other buttons nor a touch screen (WebKit reads touches apart).
gboolean InputOrder::on_button(GdkEvent* event) {
  if (handing_on_) return FALSE;
  const GdkEventButton& button = event->button;
  bool counted = button.button >= 1 && button.button <= 3;
  unsigned bit = counted ? 1u << (button.button - 1) : 0;
  bool page_release = event->type == GDK_BUTTON_RELEASE && (page_buttons_ & bit);
  if (counted && event->type == GDK_BUTTON_RELEASE && !page_release) hold_.button_up(button.button);
  GdkDevice* device = gdk_event_get_source_device(event);
  if (!page_release &&
      (!counted || event->type != GDK_BUTTON_PRESS || (device && gdk_device_get_source(device) == GDK_SOURCE_TOUCHSCREEN)))
    return on_pointer(event);
  std::int64_t now = g_get_monotonic_time();
  if (!page_release && taken_(button)) {
    page_buttons_ &= ~bit;
    hand_on(hold_.press_taken(button.button, now));
    schedule();
    return FALSE;
  }
  if (page_release) page_buttons_ &= ~bit;
  else page_buttons_ |= bit;
  // WebKit tells the page the screen point as whole pixels, dropping the fraction.
  PressMark mark{button.button, static_cast<int>(std::floor(button.x_root)), static_cast<int>(std::floor(button.y_root)), page_release};
  hand_on(hold_.press(EventCopy(gdk_event_copy(event)), now, mark));
  schedule();
  return TRUE;
}

gboolean InputOrder::on_pointer(GdkEvent* event) {
  if (handing_on_ || !hold_.pointer_waits()) return FALSE;
  hold_.keep_pointer(EventCopy(gdk_event_copy(event)));
  return TRUE;
}

gboolean InputOrder::on_key(GdkEvent* event) {
  if (handing_on_ || event != display_event) return FALSE;
  unsigned buttons = (event->key.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) / GDK_BUTTON1_MASK;
  if (!hold_.key_waits(g_get_monotonic_time(), buttons)) return FALSE;
  hold_.keep_key(EventCopy(gdk_event_copy(event)));
  schedule();
  return TRUE;
}

void InputOrder::on_page_message(JSCValue* message) {
  std::int64_t now = g_get_monotonic_time();
  if (property(message, "key")) {
    hold_.page_alive(now);
  } else if (auto fence = whole_number(property(message, "fence").get(), 0, InputHold<EventCopy>::kFenceNumbers - 1)) {
    hand_on(hold_.fence_seen(static_cast<std::uint16_t>(*fence), now));
  } else {
    auto press = property(message, "press");
    bool up = !press.get();
    if (up) press = property(message, "release");
    if (!press.get() || !jsc_value_is_array(press.get())) return;
    constexpr double kFar = std::numeric_limits<int>::max() / 2;
    auto button = whole_number(element(press.get(), 0).get(), 0, 2);
    auto x = whole_number(element(press.get(), 1).get(), -kFar, kFar);
    auto y = whole_number(element(press.get(), 2).get(), -kFar, kFar);
    if (button && x && y) hand_on(hold_.page_pressed(PressMark{static_cast<unsigned>(*button) + 1, *x, *y, up}, now));
  }
  schedule();
}

// One timer at a time, for the earliest moment input may go without the page; a later wait
// only moves that moment, and the timer looks again when it fires.
void InputOrder::schedule() {
  if (timer_) return;
  auto due = hold_.due_in(g_get_monotonic_time());
  if (!due) return;
  guint ms = static_cast<guint>((*due + 999) / 1000);
  timer_ = g_timeout_add(ms, +[](gpointer self) -> gboolean {
    static_cast<InputOrder*>(self)->on_due();
    return G_SOURCE_REMOVE;
  }, this);
}

void InputOrder::on_due() {
  timer_ = 0;
  hand_on(hold_.expire(g_get_monotonic_time()));
  schedule();
}

// The view's own handlers take the events (its input method among them), as they would have
// taken them from GTK; they pass this object on the way.
void InputOrder::hand_on(InputHold<EventCopy>::Handed handed) {
  handing_on_ = true;
  auto& events = handed.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    GdkEvent* event = events[i].get();
    // WebKit makes no DOM press of a single press that GDK follows with a double or triple
    // one, which it looks for in GDK's queue: here the one that follows is no longer there.
    if (event->type == GDK_BUTTON_PRESS && i + 1 < events.size() &&
        (events[i + 1]->type == GDK_2BUTTON_PRESS || events[i + 1]->type == GDK_3BUTTON_PRESS)) {
      continue;
    }
    gtk_widget_event(GTK_WIDGET(view_.get()), event);
  }
  if (handed.fence) send_fence(*handed.fence);
  handing_on_ = false;
}

// Behind the keys given to the view, on their road: the page reports it once it took them.
void InputOrder::send_fence(std::uint16_t number) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_.get()));
  if (!window) return;
  EventCopy fence(gdk_event_new(GDK_KEY_RELEASE));
  fence->key.window = GDK_WINDOW(g_object_ref(window));
  fence->key.keyval = gdk_unicode_to_keyval(kFenceFirstCharacter + number);
  fence->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(fence.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window))));
  gtk_widget_event(GTK_WIDGET(view_.get()), fence.get());
}

}  // namespace sorvane::shell
