#include "shell/caret_blink.h"

namespace sorvane::shell {
namespace {

// Long enough that a resting caret never turns (11 days at WebKit's half a blink time per
// turn), short enough that GTK's own text fields, which take two thirds of it in an int,
// do not overflow.
constexpr gint kRestingBlinkTimeMs = 1'000'000'000;

// Puts the focused caret back where it is after clearing the selection: WebKit starts a caret
// it places anew drawn, and with the resting blink time it stays so. A text field keeps its own
// selection, which is given back through it. A selection that is not a caret is left alone (no
// caret blinks).
constexpr const char* kRestartCaret = R"JS((() => {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return;
  const field = document.activeElement;
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
    const { selectionStart: start, selectionEnd: end, selectionDirection: direction } = field;
    if (start === null || end === null) return;
    selection.removeAllRanges();
    field.setSelectionRange(start, end, direction || undefined);
    return;
  }
  const { anchorNode, anchorOffset } = selection;
  selection.removeAllRanges();
  selection.collapse(anchorNode, anchorOffset);
})())JS";

}  // namespace

std::optional<std::int64_t> caret_blink_timeout_us(gboolean blink, gint timeout_s) {
  if (!blink || timeout_s <= 0) return 0;
  if (timeout_s == G_MAXINT) return std::nullopt;
  return static_cast<std::int64_t>(timeout_s) * G_USEC_PER_SEC;
}

static std::optional<std::int64_t> timeout_from(GtkSettings* settings) {
  gboolean blink = TRUE;
  gint timeout_s = 10;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  return caret_blink_timeout_us(blink, timeout_s);
}

CaretBlink::CaretBlink(WebKitWebView* view)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      settings_(gtk_widget_get_settings(GTK_WIDGET(view))),
      rest_(timeout_from(settings_)) {
  auto input = G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    static_cast<CaretBlink*>(self)->on_input();
    return FALSE;
  });
  handlers_[0] = g_signal_connect(view_.get(), "key-press-event", input, this);
  handlers_[1] = g_signal_connect(view_.get(), "button-press-event", input, this);
  handlers_[2] = g_signal_connect(view_.get(), "focus-in-event", input, this);
  if (rest_.resting()) {
    start_resting(false);
  } else {
    rest_.on_input(g_get_monotonic_time());
    schedule();
  }
}

CaretBlink::~CaretBlink() {
  if (timer_) g_source_remove(timer_);
  for (gulong handler : handlers_) g_signal_handler_disconnect(view_.get(), handler);
  if (rest_.resting()) {
    gtk_settings_reset_property(settings_, "gtk-cursor-blink-time");
    if (changed_blink_) gtk_settings_reset_property(settings_, "gtk-cursor-blink");
  }
}

void CaretBlink::on_input() {
  if (rest_.on_input(g_get_monotonic_time())) stop_resting();
  schedule();
}

// One timer at a time, armed for the earliest moment the caret may rest; input in between only
// moves that moment, and the timer looks again when it fires.
void CaretBlink::schedule() {
  if (timer_) return;
  auto due = rest_.due_in(g_get_monotonic_time());
  if (!due) return;
  guint ms = static_cast<guint>((*due + 999) / 1000);
  timer_ = g_timeout_add(ms, +[](gpointer self) -> gboolean {
    static_cast<CaretBlink*>(self)->on_due();
    return G_SOURCE_REMOVE;
  }, this);
}

void CaretBlink::on_due() {
  timer_ = 0;
  auto due = rest_.due_in(g_get_monotonic_time());
  if (!due) return;
  if (*due > 0) {
    schedule();
    return;
  }
  rest_.rest();
  start_resting(true);
}

// The settings reach the web process before the script that follows them on the same channel,
// so the caret is placed anew with the resting blink time already in force. Before the first
// load there is no caret to place: the first one starts with the resting time.
void CaretBlink::start_resting(bool restart_caret) {
  gboolean blink = TRUE;
  g_object_get(settings_, "gtk-cursor-blink", &blink, nullptr);
  if (!blink) {
    g_object_set(settings_, "gtk-cursor-blink", TRUE, nullptr);
    changed_blink_ = true;
  }
  g_object_set(settings_, "gtk-cursor-blink-time", kRestingBlinkTimeMs, nullptr);
  if (restart_caret) {
    webkit_web_view_evaluate_javascript(view_.get(), kRestartCaret, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// The input that woke the caret moves or focuses it, which restarts it with the desktop's
// blink time.
void CaretBlink::stop_resting() { gtk_settings_reset_property(settings_, "gtk-cursor-blink-time"); }

}  // namespace sorvane::shell
