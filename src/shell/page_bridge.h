// The channel between the page and the core: requests in, replies and events out.
//
// Trust boundary: the page posts to one message handler, "sorvane", and is trusted only while
// the view shows our own page on our own scheme (messages from anything else are dropped).
// (The only other handler, "sorvaneInputSeen" of input_order.h, carries a report that a button
// press or a fence of keys reached the page, which at most lets waiting input go sooner.)
// Each message is one JSON text:
//   {kind: "invoke", id, cmd, args}     a command of the core, or "plugin:<group>|<op>", a
//                                       platform operation of the shell (checked against the
//                                       configuration's permitted list)
//   {kind: "close-interest", active}    the page registered (or dropped) its close handlers
//   {kind: "close"}                     no close handler prevented the close just requested
//   {kind: "frame-painted", sketch}     the page's frame is on the screen; `sketch` describes it
//                                       (see frame_sketch.h)
//   {kind: "collect-garbage"}           the page let go of much and is idle: a collection of its
//                                       JavaScript garbage is due (see web_memory.h)
// Going out, window.__SORVANE_DELIVER__ receives batches of
//   {kind: "reply", id, ok, value} | {kind: "event", event, payload} | {kind: "close-requested"}
// in the order they were produced, always on the GTK thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "main/app_context.h"
#include "main/command_bridge.h"

namespace sorvane::shell {

/// The shell's own platform operations the page may reach, each run on the GTK thread.
/// `reply` may be called later (a message box answers when it closes).
using PlatformOperation = std::function<void(const Json& args, Responder reply)>;

class PageBridge : public EventSink {
 public:
  /// `invoke` handles the program's commands (it answers whether the name was one).
  PageBridge(std::function<bool(Request)> invoke, std::vector<std::string> permitted);
  ~PageBridge() override;

  /// Offers a platform operation under its "plugin:<group>|<op>" name; it still has to be
  /// permitted by the configuration.
  void offer(std::string name, PlatformOperation operation);

  /// The bridge script (`source`) as this bridge injects it into the top frame of our page:
  /// with the key that marks its messages. The message handler is reachable from every frame
  /// of the page, but only the top frame's bridge holds the key, so a message of any other
  /// frame (a same-origin about:blank subframe included) is never answered.
  std::string keyed_script(std::string_view source) const;

  /// Starts serving `view` (registers the message handler on its content manager).
  void attach(WebKitWebView* view, WebKitUserContentManager* content);
  /// The view is gone: replies and events are dropped from now on.
  void detach();

  /// Sends an event to the page's listeners, from any thread; false when there is no page.
  bool emit(std::string_view event, const OrderedJson& payload) override;

  /// Called for the window's close request; true when the page takes it over (it has
  /// registered and its web process is alive and responsive), false to let the window close.
  bool intercept_close();

  /// Set when the page answered a close request without preventing it.
  void set_close_confirmed(std::function<void()> on_close) { on_close_ = std::move(on_close); }

  /// Called with the sketch of each "frame-painted" message, unread.
  void set_frame_painted(std::function<void(const Json& sketch)> on_painted) { on_painted_ = std::move(on_painted); }

  /// Called for each "collect-garbage" message.
  void set_collect_garbage(std::function<void()> on_collect) { on_collect_ = std::move(on_collect); }

 private:
  struct Outbox;
  void on_message(WebKitJavascriptResult* result);
  void on_load_committed();
  void on_process_terminated();
  void handle_invoke(std::uint64_t id, std::string cmd, Json args);
  Responder responder_for(std::uint64_t id);

  std::shared_ptr<Outbox> outbox_;
  std::string key_;  // random per run; never leaves the injected script and this object
  CommandBridge commands_;
  std::set<std::string, std::less<>> permitted_;
  std::vector<std::pair<std::string, PlatformOperation>> offered_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<gulong> handlers_;
  bool close_interest_ = false;
  bool web_process_alive_ = true;
  bool close_pending_ = false;
  std::function<void()> on_close_;
  std::function<void(const Json&)> on_painted_;
  std::function<void()> on_collect_;
};

}  // namespace sorvane::shell
