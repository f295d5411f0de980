// The text caret blinks while the writer works and rests, drawn solid, once they stop, as GTK's
// own text fields do (gtk-cursor-blink-timeout, 10 s by default). Each blink costs the web view a
// rendering update and a paint, twice a second for as long as the window stays open: most of what
// an untouched window would otherwise spend.
//
// WebKit reads the blink from the GTK settings of the program. Turning gtk-cursor-blink off does
// not stop it there: the caret then asks for a rendering update on every turn of the loop. A blink
// time too long to ever end does stop it, in whichever state the caret is at that moment, so a
// resting caret is also restarted in place (its selection cleared and put back), which WebKit
// starts drawn.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>

#include "shell/glib_owned.h"

namespace sorvane::shell {

/// When the caret rests, from the inputs it sees and a monotonic clock in microseconds.
class CaretRest {
 public:
  /// Blinks for `timeout_us` after each input; never rests when nullopt; rests from the start
  /// when zero or less (the desktop does not blink carets).
  explicit CaretRest(std::optional<std::int64_t> timeout_us) : timeout_us_(timeout_us) {
    resting_ = timeout_us_ && *timeout_us_ <= 0;
  }

  /// Records an input at `now_us`; answers true when the caret was resting and blinks again.
  bool on_input(std::int64_t now_us) {
    last_input_us_ = now_us;
    if (!resting_ || !timeout_us_ || *timeout_us_ <= 0) return false;
    resting_ = false;
    return true;
  }

  /// Microseconds from `now_us` until the caret should rest (0: now); nullopt when it rests
  /// already or never will.
  std::optional<std::int64_t> due_in(std::int64_t now_us) const {
    if (resting_ || !timeout_us_) return std::nullopt;
    std::int64_t left = last_input_us_ + *timeout_us_ - now_us;
    return left > 0 ? left : 0;
  }

  void rest() { resting_ = true; }
  bool resting() const { return resting_; }

 private:
  std::optional<std::int64_t> timeout_us_;
  std::int64_t last_input_us_ = 0;
  bool resting_ = false;
};

/// The blink policy read from the GTK settings: gtk-cursor-blink and gtk-cursor-blink-timeout
/// (seconds; G_MAXINT never stops).
std::optional<std::int64_t> caret_blink_timeout_us(gboolean blink, gint timeout_s);

/// Rests the caret of one web view after the desktop's timeout without a key, a button press
/// or the focus coming back. Lives as long as the view.
class CaretBlink {
 public:
  /// Reads the settings and watches the view's input. Before the view's first load, so that a
  /// desktop without blinking never starts the view blinking.
  explicit CaretBlink(WebKitWebView* view);
  ~CaretBlink();
  CaretBlink(const CaretBlink&) = delete;
  CaretBlink& operator=(const CaretBlink&) = delete;

  bool resting() const { return rest_.resting(); }

 private:
  void on_input();
  void schedule();
  void on_due();
  void start_resting(bool restart_caret);
  void stop_resting();

  ObjectRef<WebKitWebView> view_;
  GtkSettings* settings_;
  CaretRest rest_;
  bool changed_blink_ = false;
  guint timer_ = 0;
  gulong handlers_[3] = {};
};

}  // namespace sorvane::shell
