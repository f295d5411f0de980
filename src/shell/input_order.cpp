#include "shell/input_order.h"

#include <algorithm>
#include <string>

namespace sorvane::shell {
namespace {

// The page's message handler for presses. The message carries nothing and only lets keys go
// sooner, so any frame may send it: at worst keys go as soon as WebKit would send them anyway.
constexpr const char* kPressedHandler = "sorvanePressed";

// How many of the keys given to the view are remembered to know WebKit's returns of them: more
// than a writer types while the page is slow to answer.
constexpr std::size_t kHandedKept = 256;

// Reports each button press the view hands the page, once, as the first listener on its way
// (the capturing phase of the window, before the page's own listeners exist). The press shows
// as a pointerdown and then a mousedown in the same task; a pointerdown whose default is
// prevented has no mousedown, and a button pressed while another is held has no pointerdown.
// The buttons are those the shell counts (primary, middle, secondary).
constexpr const char* kReportPresses = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.sorvanePressed;
  if (!handler) return;
  let reported = false;
  const report = () => handler.postMessage(null);
  addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'mouse' || event.button < 0 || event.button > 2) return;
    report();
    reported = true;
    setTimeout(() => (reported = false), 0);
  }, true);
  addEventListener('mousedown', (event) => {
    if (reported) {
      reported = false;
      return;
    }
    if (event.button < 0 || event.button > 2) return;
    report();
  }, true);
})())JS";

}  // namespace

InputOrder::InputOrder(WebKitWebView* view, std::function<bool(const GdkEventButton&)> taken)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      taken_(std::move(taken)),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))) {
  script_.reset(webkit_user_script_new(kReportPresses, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script_.get());
  webkit_user_content_manager_register_script_message_handler(content_.get(), kPressedHandler);
  message_handler_ = g_signal_connect(
      content_.get(), (std::string("script-message-received::") + kPressedHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
        static_cast<InputOrder*>(self)->on_page_pressed();
      }),
      this);

  GtkWidget* widget = GTK_WIDGET(view);
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  auto button = G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
    return static_cast<InputOrder*>(self)->on_button(event);
  });
  view_handlers_.push_back(g_signal_connect(widget, "button-press-event", button, this));
  view_handlers_.push_back(g_signal_connect(widget, "button-release-event", button, this));
  auto key = G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
    return static_cast<InputOrder*>(self)->on_key(event);
  });
  view_handlers_.push_back(g_signal_connect(widget, "key-press-event", key, this));
  view_handlers_.push_back(g_signal_connect(widget, "key-release-event", key, this));
  // Keys still waiting go before the view learns it lost the focus, which ends what they do
  // (a key the page saw go down also comes up).
  view_handlers_.push_back(g_signal_connect(
      widget, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        auto* order = static_cast<InputOrder*>(self);
        order->hand_on(order->hold_.release());
        return FALSE;
      }),
      this));
}

InputOrder::~InputOrder() {
  if (timer_) g_source_remove(timer_);
  for (gulong handler : view_handlers_) g_signal_handler_disconnect(view_.get(), handler);
  g_signal_handler_disconnect(content_.get(), message_handler_);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), kPressedHandler);
  webkit_user_content_manager_remove_script(content_.get(), script_.get());
}

// Only a single press makes a DOM press: the double and triple presses GDK adds after the second
// and third single ones make none, and neither do the buttons past the third (nor a press whose
// button is down already, which X does not send).
gboolean InputOrder::on_button(const GdkEventButton* event) {
  if (event->button < 1 || event->button > 3) return FALSE;
  unsigned bit = 1u << (event->button - 1);
  if (event->type == GDK_BUTTON_RELEASE) {
    hold_.release_button(bit);
  } else if (event->type == GDK_BUTTON_PRESS) {
    hand_on(hold_.press(bit, g_get_monotonic_time(), !taken_(*event)));
    schedule();
  }
  return FALSE;
}

gboolean InputOrder::on_key(GdkEvent* event) {
  if (handing_on_ || handed_before(event->key)) return FALSE;
  unsigned buttons = (event->key.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) / GDK_BUTTON1_MASK;
  if (!hold_.key_waits(g_get_monotonic_time(), buttons)) {
    note_handed(event->key);
    return FALSE;
  }
  hold_.keep(EventCopy(gdk_event_copy(event)));
  schedule();
  return TRUE;
}

bool InputOrder::handed_before(const GdkEventKey& event) const {
  return std::find(handed_.begin(), handed_.end(), std::tuple(event.time, event.hardware_keycode, event.type)) !=
         handed_.end();
}

void InputOrder::note_handed(const GdkEventKey& event) {
  if (handed_.size() == kHandedKept) handed_.pop_front();
  handed_.emplace_back(event.time, event.hardware_keycode, event.type);
}

void InputOrder::on_page_pressed() { hand_on(hold_.page_pressed()); }

// One timer at a time, for the earliest moment the keys may go; a later press only moves that
// moment, and the timer looks again when it fires.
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

// The view's own key handlers take them (its input method among them), as they would have
// taken them from GTK; they pass this object on the way.
void InputOrder::hand_on(std::vector<EventCopy> events) {
  handing_on_ = true;
  for (EventCopy& event : events) {
    note_handed(event->key);
    gtk_widget_event(GTK_WIDGET(view_.get()), event.get());
  }
  handing_on_ = false;
}

}  // namespace sorvane::shell
