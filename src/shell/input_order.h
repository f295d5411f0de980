// Keys pressed right after a click reach the page after the click, as they were pressed.
//
// WebKit hands the page a button press only once the page has taken the mouse event before it
// (a pointer move, say), while key events go out at once on a road of their own; and a window
// manager that looks at a press before the window gets it lets the keys through meanwhile. With
// a page busy for a moment, the keys a fast writer types right after clicking a tab overtake the
// click and land in the document left. So from a button press on (or from a key that shows a
// button down the view has not seen go down), the keys (presses and releases) wait here until
// the page tells that it has seen the press (a listener of ours at the top of its capturing
// path), then go to the view in the order they came. A press the page never reports (its web
// process hung or gone, a press that makes no DOM event) lets them go after a short while, so
// that no key is ever lost or left down.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/glib_owned.h"

namespace sorvane::shell {

/// How long keys wait for the page to report a press before they go anyway.
inline constexpr std::int64_t kKeyHoldLimitUs = 500'000;

/// The order of presses and keys, from what the view is given and what the page reports, with a
/// monotonic clock in microseconds. Buttons are bit masks (1 << (n - 1) for button n). `Event` is
/// what is held (a key event); it may be move-only.
template <class Event>
class KeyHold {
 public:
  explicit KeyHold(std::int64_t limit_us = kKeyHoldLimitUs) : limit_us_(limit_us) {}

  /// A button press reached the view at `now_us`. Going on to the page (`to_page`), it owes one
  /// report, and keys wait until every press owed is reported (or until the limit after the
  /// last of them). Taken by the shell for itself, it makes no DOM press to wait for: answers the
  /// keys that waited for it.
  std::vector<Event> press(unsigned button, std::int64_t now_us, bool to_page = true) {
    down_ |= button;
    bool was_expected = std::exchange(expecting_, false);
    if (to_page) {
      ++unreported_;
      deadline_us_ = now_us + limit_us_;
      return {};
    }
    if (was_expected && !holding()) return release();
    return {};
  }

  /// A button went up in the view.
  void release_button(unsigned button) { down_ &= ~button; }

  /// A key arrives at `now_us`, its event showing `buttons_down` held: answers whether it waits
  /// (then `keep` takes it). A button shown held that the view has not seen go down is a press
  /// still on its way (a window manager holds a press back while it looks at it, and lets the
  /// keys through meanwhile): keys wait for that press too.
  bool key_waits(std::int64_t now_us, unsigned buttons_down) {
    down_ &= buttons_down;
    if (buttons_down & ~down_) {
      down_ |= buttons_down;
      if (!holding()) deadline_us_ = now_us + limit_us_;
      expecting_ = true;
    }
    return holding();
  }

  /// Keeps a key that waits, after those before it.
  void keep(Event event) { held_.push_back(std::move(event)); }

  /// `key_waits` and `keep` in one: answers the key when it goes now.
  std::optional<Event> key(Event event, std::int64_t now_us, unsigned buttons_down = 0) {
    if (!key_waits(now_us, buttons_down)) return std::optional<Event>(std::move(event));
    keep(std::move(event));
    return std::nullopt;
  }

  /// The page reports a press; answers the keys that may go now, in order. A report the page
  /// owes nothing for (of a press given up on) is ignored.
  std::vector<Event> page_pressed() {
    if (unreported_ > 0) --unreported_;
    if (holding()) return {};
    return release();
  }

  /// Microseconds from `now_us` until the keys go without a report (0: now); nullopt when
  /// nothing waits for the page.
  std::optional<std::int64_t> due_in(std::int64_t now_us) const {
    if (!holding()) return std::nullopt;
    std::int64_t left = deadline_us_ - now_us;
    return left > 0 ? left : 0;
  }

  /// At `now_us`: answers the keys that go because the page did not report in time.
  std::vector<Event> expire(std::int64_t now_us) {
    auto due = due_in(now_us);
    if (!due || *due > 0) return {};
    return release();
  }

  /// Gives up on every press awaited (the view loses the focus, or goes) and answers the keys.
  std::vector<Event> release() {
    unreported_ = 0;
    expecting_ = false;
    std::vector<Event> out;
    out.reserve(held_.size());
    for (Event& event : held_) out.push_back(std::move(event));
    held_.clear();
    return out;
  }

  /// Whether keys arriving now wait.
  bool holding() const { return unreported_ > 0 || expecting_; }

 private:
  std::int64_t limit_us_;
  int unreported_ = 0;       // presses the page has not reported yet
  bool expecting_ = false;   // a key showed a press the view has not been given yet
  unsigned down_ = 0;        // buttons the view saw go down and not up
  std::int64_t deadline_us_ = 0;
  std::deque<Event> held_;
};

/// A copy of a GDK event, freed with it.
using EventCopy = Owned<GdkEvent, gdk_event_free>;

/// Keeps the key events of one web view behind its button presses until the page has seen them.
/// Lives as long as the view; keys still waiting when it goes are dropped with the view.
class InputOrder {
 public:
  /// `taken` answers whether the shell takes a press for itself (the resize border): such a
  /// press never reaches the page, so no key waits for it.
  InputOrder(WebKitWebView* view, std::function<bool(const GdkEventButton&)> taken);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  /// Whether keys arriving now wait.
  bool holding() const { return hold_.holding(); }

 private:
  gboolean on_button(const GdkEventButton* event);
  gboolean on_key(GdkEvent* event);
  void on_page_pressed();
  void schedule();
  void on_due();
  void hand_on(std::vector<EventCopy> events);
  bool handed_before(const GdkEventKey& event) const;
  void note_handed(const GdkEventKey& event);

  ObjectRef<WebKitWebView> view_;
  std::function<bool(const GdkEventButton&)> taken_;
  ObjectRef<WebKitUserContentManager> content_;
  Owned<WebKitUserScript, webkit_user_script_unref> script_;
  KeyHold<EventCopy> hold_;
  bool handing_on_ = false;
  // The keys given to the view lately, as (time, hardware key, press or release). WebKit hands a
  // key the page left alone back to GTK, the same event again, for the window's own bindings; it
  // must pass untouched, as WebKit expects the next key it sees to be that one.
  std::deque<std::tuple<guint32, guint16, GdkEventType>> handed_;
  guint timer_ = 0;
  std::vector<gulong> view_handlers_;
  gulong message_handler_ = 0;
};

}  // namespace sorvane::shell
