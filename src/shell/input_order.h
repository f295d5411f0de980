// Keys and presses reach the page in the order the writer made them.
//
// The web view hands the page keys and pointer events on two roads of its own, each in order
// but not with each other: it gives the page a key only once the page has taken the key before
// it, a press only once the page has taken the pointer event before it, and sends what it may
// at once. So with the page busy for a moment, keys typed just before a click are still in the
// view's hand when the press goes out ahead of them, and keys typed just after a click overtake
// the press while the page is busy with the pointer's move. A window manager that looks at a
// press before the window gets it lets the keys through meanwhile, too.
//
// So the shell keeps one order for both. A press waits until the page has taken every key
// given to the view before it: behind those keys the shell sends a fence (a key release no
// keyboard makes, which a listener of ours at the top of the page stops and reports), and the
// press goes once the page reports the fence. Keys (presses and releases), and the pointer
// events after a press that waits, wait in turn until the page reports the press (a listener
// of ours at the top of its capturing path, with the button and the screen point of the
// press). The release of such a press goes the same way, as a button acts on its release,
// which the view hands the page only once the page has taken the press. The page reports each
// key it takes, too. A wait ends at the page's report, or once
// the page has shown no sign of life for a while (its web process hung or gone), or when the
// view loses the focus; keys waiting for a press the window manager still holds back wait a
// short while at most. So no key or press is ever lost or left down.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "shell/glib_owned.h"

namespace sorvane::shell {

/// How long input waits for a report of the page after the page's last sign of life (a report of
/// a key, a press or a fence) before it goes anyway. On a heavily loaded machine (16 busy loops
/// on 8 cores beside other work) the page took up to 2.7 s from one key to the next: a page
/// silent for several times that is taken for hung. Every press and fence the page is given
/// makes a report, so a page that answers never makes input wait that long.
inline constexpr std::int64_t kPageReportLimitUs = 10'000'000;
/// How long keys wait for a press they show held that the view has not been given.
inline constexpr std::int64_t kPressOnItsWayLimitUs = 500'000;

/// Which press or release a report of the page is of: its button (1 primary, 2 middle, 3
/// secondary), its point on the screen, in whole pixels, and whether the button went up.
struct PressMark {
  unsigned button = 1;
  int x = 0;
  int y = 0;
  bool up = false;
  /// The page's report of a press tells its point as WebKit gave it, rounded its own way.
  bool matches(const PressMark& other) const {
    return button == other.button && up == other.up && std::abs(x - other.x) <= 1 && std::abs(y - other.y) <= 1;
  }
};

/// The order of keys and presses on their way to the page, with a monotonic clock in
/// microseconds. `Event` is what waits (a key or pointer event); it may be move-only.
/// Each step answers a `Handed`: the events that go on now, in order, and whether a fence
/// goes after them.
template <class Event>
class InputHold {
 public:
  struct Handed {
    std::vector<Event> events;
    std::optional<std::uint16_t> fence;
  };

  /// Fences are numbered from 0 up to this, and then again.
  static constexpr std::uint32_t kFenceNumbers = 0xFFFE;
  /// Presses handed to the page whose report is still to come, remembered to know a late report.
  static constexpr std::size_t kPressesRemembered = 64;

  /// Waits for the page end `report_limit_us` after its last sign of life; waits for a press on
  /// its way, `expect_limit_us` after the first key that showed it.
  explicit InputHold(std::int64_t report_limit_us = kPageReportLimitUs, std::int64_t expect_limit_us = kPressOnItsWayLimitUs)
      : report_limit_us_(report_limit_us), expect_limit_us_(expect_limit_us) {}

  /// A key arrives at `now_us`, its event showing `buttons_down` held (bit n - 1 for button n):
  /// answers whether it waits (then `keep_key` takes it); one that does not goes on now. A
  /// button shown held that the view has not seen go down is a press still on its way (a
  /// window manager holds a press back while it looks at it, and lets the keys through
  /// meanwhile): keys wait for that press too.
  bool key_waits(std::int64_t now_us, unsigned buttons_down) {
    down_ &= buttons_down;
    if (buttons_down & ~down_) {
      down_ |= buttons_down;
      if (!expecting_) {
        expecting_ = true;
        expected_at_ = held_.size();
        expect_deadline_us_ = now_us + expect_limit_us_;
      }
    }
    if (held_.empty() && !keys_wait_at(0)) {
      keys_unsettled_ = true;
      return false;
    }
    return true;
  }

  /// Keeps a key that waits, after what waits before it.
  void keep_key(Event event) { held_.push_back({Kind::key, std::move(event), {}}); }

  /// A pointer event other than a press the page sees (a release, a move, GDK's double
  /// press) arrives: answers whether it waits behind a press that waits (then `keep_pointer`).
  bool pointer_waits() const { return presses_held_ > 0; }
  void keep_pointer(Event event) { held_.push_back({Kind::pointer, std::move(event), {}}); }

  /// A button went up in the view.
  void button_up(unsigned button) { down_ &= ~(1u << (button - 1)); }

  /// A button press going on to the page reaches the view at `now_us`: it waits for the keys
  /// before it to reach the page (when any may not have yet, the answer brings a fence), and
  /// the keys after it wait for its report. The release of a press the page was given goes the
  /// same way (`mark.up`): a button acts on its release, which the view hands the page only
  /// once the page has taken the press, so keys reported free at the press would overtake it.
  Handed press(Event event, std::int64_t now_us, PressMark mark) {
    if (mark.up) down_ &= ~(1u << (mark.button - 1));
    else down_ |= 1u << (mark.button - 1);
    grabbed_ = false;
    Item item{Kind::press, std::move(event), mark};
    if (expecting_ && !mark.up) {
      // The press the keys since `expected_at_` showed held: it goes before them.
      held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(expected_at_), std::move(item));
      expecting_ = false;
    } else {
      held_.push_back(std::move(item));
    }
    ++presses_held_;
    return drain(now_us);
  }

  /// A press of `button` the shell takes for itself reaches the view (and goes on at once): it
  /// makes no DOM press, so it answers the keys that waited for a press on its way.
  Handed press_taken(unsigned button, std::int64_t now_us) {
    down_ |= 1u << (button - 1);
    // The window manager may take the keyboard while the window is moved or resized: the
    // focus the view loses meanwhile ends nothing.
    grabbed_ = true;
    if (!std::exchange(expecting_, false)) return {};
    return drain(now_us);
  }

  /// The page reports a press. A report is of the earliest remembered press with its mark; the
  /// presses remembered before that one made no DOM press and are forgotten (the page reports
  /// presses in the order it was given them). A report of a press given up on lets nothing go.
  Handed page_pressed(PressMark mark, std::int64_t now_us) {
    page_alive(now_us);
    for (std::size_t i = 0; i < owed_.size(); ++i) {
      if (!owed_[i].mark.matches(mark)) continue;
      for (std::size_t j = 0; j <= i; ++j)
        if (owed_[j].awaited) --awaited_;
      owed_.erase(owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return drain(now_us);
    }
    return {};
  }

  /// The page reports fence `number`: the keys given to the view before it have reached the
  /// page. A fence given up on, or any other, lets nothing go.
  Handed fence_seen(std::uint16_t number, std::int64_t now_us) {
    page_alive(now_us);
    if (fence_ != number) return {};
    fence_.reset();
    keys_unsettled_ = false;
    return drain(now_us);
  }

  /// The page reports that it took a key: it is alive, and its reports are waited for longer.
  void page_alive(std::int64_t now_us) {
    if (awaited_ > 0 || fence_) report_deadline_us_ = now_us + report_limit_us_;
  }

  /// Microseconds from `now_us` until what waits goes without the page or the press it waits
  /// for (0: now); nullopt when nothing waits for either.
  std::optional<std::int64_t> due_in(std::int64_t now_us) const {
    std::optional<std::int64_t> due;
    if (awaited_ > 0 || fence_) due = report_deadline_us_;
    if (expecting_ && (!due || expect_deadline_us_ < *due)) due = expect_deadline_us_;
    if (!due) return std::nullopt;
    return *due > now_us ? *due - now_us : 0;
  }

  /// At `now_us`: gives up on the reports of a page silent for too long, and on a press on its
  /// way that did not come in time, and answers what goes now.
  Handed expire(std::int64_t now_us) {
    bool gave_up = false;
    if ((awaited_ > 0 || fence_) && now_us >= report_deadline_us_) {
      give_up_reports();
      gave_up = true;
    }
    if (expecting_ && now_us >= expect_deadline_us_) {
      expecting_ = false;
      gave_up = true;
    }
    return gave_up ? drain(now_us) : Handed{};
  }

  /// The page is gone (its web process ended): no report will come, and what waits goes now.
  Handed page_gone() { return release(); }

  /// The view loses the focus: everything waiting goes now, in order (a key the page saw go
  /// down also comes up before the view learns it lost the focus). Not while the window
  /// manager holds the keyboard for a press the shell took.
  Handed focus_out() {
    if (grabbed_) return {};
    return release();
  }

  /// The view has the focus again.
  void focus_in() { grabbed_ = false; }

  /// Gives up on every report awaited and answers everything waiting, in order.
  Handed release() {
    give_up_reports();
    expecting_ = false;
    Handed out;
    while (!held_.empty()) {
      Item& item = held_.front();
      if (item.kind == Kind::key) keys_unsettled_ = true;
      if (item.kind == Kind::press) {
        --presses_held_;
        remember(item.mark, false);
      }
      out.events.push_back(std::move(item.event));
      held_.pop_front();
    }
    return out;
  }

  /// Whether anything waits, here or for the page.
  bool holding() const { return !held_.empty() || waiting_for_page(); }

 private:
  enum class Kind { key, press, pointer };
  struct Item {
    Kind kind;
    Event event;
    PressMark mark;
  };
  struct Owed {
    PressMark mark;
    bool awaited;  // keys wait for its report (false once given up on)
  };

  bool waiting_for_page() const { return awaited_ > 0 || fence_.has_value() || expecting_; }

  // Whether a key at `index` of what waits must wait for the page.
  bool keys_wait_at(std::size_t index) const { return awaited_ > 0 || (expecting_ && index >= expected_at_); }

  void give_up_reports() {
    for (Owed& owed : owed_) owed.awaited = false;
    awaited_ = 0;
    if (fence_) {
      fence_.reset();
      keys_unsettled_ = false;
    }
  }

  void remember(PressMark mark, bool awaited) {
    if (owed_.size() == kPressesRemembered) {
      if (owed_.front().awaited) --awaited_;
      owed_.pop_front();
    }
    owed_.push_back({mark, awaited});
    if (awaited) ++awaited_;
  }

  // Hands on what may go from the front of what waits, and asks for a fence when a press
  // waits for keys the page may not have taken yet.
  Handed drain(std::int64_t now_us) {
    Handed out;
    while (!held_.empty()) {
      Item& item = held_.front();
      if (item.kind == Kind::key) {
        if (keys_wait_at(0)) break;
        keys_unsettled_ = true;
      } else if (item.kind == Kind::press) {
        if (fence_) break;
        if (keys_unsettled_) {
          fence_ = static_cast<std::uint16_t>(next_fence_++ % kFenceNumbers);
          out.fence = fence_;
          report_deadline_us_ = now_us + report_limit_us_;
          break;
        }
        --presses_held_;
        remember(item.mark, true);
        report_deadline_us_ = now_us + report_limit_us_;
      }
      out.events.push_back(std::move(item.event));
      held_.pop_front();
      if (expecting_ && expected_at_ > 0) --expected_at_;
    }
    return out;
  }

  std::int64_t report_limit_us_;
  std::int64_t expect_limit_us_;
  std::deque<Item> held_;
  std::size_t presses_held_ = 0;
  std::deque<Owed> owed_;       // presses handed to the page, their report still to come
  int awaited_ = 0;             // of those, the ones keys wait for
  bool keys_unsettled_ = false; // keys went to the view since the page last reported a fence
  std::optional<std::uint16_t> fence_;  // the fence a press waits for
  std::uint32_t next_fence_ = 0;
  bool expecting_ = false;      // a key showed a press the view has not been given yet
  std::size_t expected_at_ = 0; // where in `held_` that press goes
  unsigned down_ = 0;           // buttons the view saw go down and not up
  bool grabbed_ = false;        // the shell took the last press (the window manager may grab)
  std::int64_t report_deadline_us_ = 0;
  std::int64_t expect_deadline_us_ = 0;
};

/// A copy of a GDK event, freed with it.
using EventCopy = Owned<GdkEvent, gdk_event_free>;

/// Keeps the keys and presses of one web view in the order they came until the page has seen
/// them. Lives as long as the view; what still waits when it goes is dropped with the view.
class InputOrder {
 public:
  /// `taken` answers whether the shell takes a press for itself (the resize border): such a
  /// press never reaches the page, so nothing waits for it. Input waits for the page up to
  /// `report_limit_us` after its last sign of life.
  InputOrder(WebKitWebView* view, std::function<bool(const GdkEventButton&)> taken,
             std::int64_t report_limit_us = kPageReportLimitUs);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  /// Whether input waits, in the shell or for the page.
  bool holding() const { return hold_.holding(); }

 private:
  gboolean on_button(GdkEvent* event);
  gboolean on_pointer(GdkEvent* event);
  gboolean on_key(GdkEvent* event);
  void on_page_message(JSCValue* message);
  void schedule();
  void on_due();
  void hand_on(InputHold<EventCopy>::Handed handed);
  void send_fence(std::uint16_t number);

  ObjectRef<WebKitWebView> view_;
  std::function<bool(const GdkEventButton&)> taken_;
  ObjectRef<WebKitUserContentManager> content_;
  Owned<WebKitUserScript, webkit_user_script_unref> script_;
  InputHold<EventCopy> hold_;
  bool handing_on_ = false;
  // The buttons whose press went on to the page and has not come up (bit n - 1 for button n).
  unsigned page_buttons_ = 0;
  guint timer_ = 0;
  std::vector<gulong> view_handlers_;
  gulong message_handler_ = 0;
};

}  // namespace sorvane::shell
