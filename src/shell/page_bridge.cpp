#include "shell/page_bridge.h"

#include <atomic>
#include <cstring>
#include <random>

#include "base/poisonable_mutex.h"
#include "main/command_bridge.h"
#include "main/config.h"
#include "shell/asset_server.h"
#include "shell/glib_owned.h"
#include "shell/main_thread.h"
#include "shell/page_json.h"

namespace sorvane::shell {

// Shared with every responder, which may outlive the bridge and settle from any thread.
struct PageBridge::Outbox : std::enable_shared_from_this<Outbox> {
  struct Pending {
    // Messages in order, each tagged with the page generation it belongs to (0: any page).
    std::vector<std::pair<std::uint64_t, std::string>> queue;
    bool flush_scheduled = false;
    bool attached = false;
  };
  PoisonableMutex<Pending> pending;
  std::atomic<std::uint64_t> generation{1};
  WebKitWebView* view = nullptr;  // GTK thread only

  bool push(std::uint64_t page, std::string message) {
    auto locked = pending.lock_ignoring_poison();
    if (!locked->attached) return false;
    locked->queue.emplace_back(page, std::move(message));
    if (!locked->flush_scheduled) {
      locked->flush_scheduled = true;
      post_to_main([self = shared_from_this()] { self->flush(); });
    }
    return true;
  }

  // One script call per batch keeps the order and the cost of a burst of events low.
  void flush() {
    std::vector<std::pair<std::uint64_t, std::string>> batch;
    {
      auto locked = pending.lock_ignoring_poison();
      batch.swap(locked->queue);
      locked->flush_scheduled = false;
    }
    if (!view) return;
    // The batch travels as an argument string and is read with JSON.parse, which is several
    // times faster for a large answer than compiling it as script source.
    std::size_t size = 2;
    for (const auto& item : batch) size += item.second.size() + 1;
    GlibMemory<gchar> owned(static_cast<gchar*>(g_malloc(size + 1)));
    gchar* text = owned.get();
    std::size_t at = 0;
    text[at++] = '[';
    std::uint64_t current = generation.load();
    bool any = false;
    for (const auto& [page, message] : batch) {
      if (page != 0 && page != current) continue;  // a reply for a page that has since reloaded
      if (any) text[at++] = ',';
      std::memcpy(text + at, message.data(), message.size());
      at += message.size();
      any = true;
    }
    text[at++] = ']';
    text[at] = '\0';
    if (!any) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "batch", g_variant_new_take_string(owned.release()));
    static constexpr char kDeliver[] = "window.__SORVANE_DELIVER__ && window.__SORVANE_DELIVER__(JSON.parse(batch));";
    webkit_web_view_call_async_javascript_function(view, kDeliver, sizeof kDeliver - 1, g_variant_dict_end(&arguments),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

namespace {

// Where the bridge script takes its key.
constexpr std::string_view kKeyPlaceholder = "__SORVANE_BRIDGE_KEY__";

std::string random_key() {
  std::random_device device;
  std::string key;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j, word >>= 4) key += kHex[word & 0xF];
  }
  return key;
}

}  // namespace

PageBridge::PageBridge(std::function<bool(Request)> invoke, std::vector<std::string> permitted)
    : outbox_(std::make_shared<Outbox>()),
      key_(random_key()),
      commands_(std::move(invoke)),
      permitted_(permitted.begin(), permitted.end()) {}

std::string PageBridge::keyed_script(std::string_view source) const {
  std::string script(source);
  if (auto at = script.find(kKeyPlaceholder); at != std::string::npos) script.replace(at, kKeyPlaceholder.size(), key_);
  return script;
}

PageBridge::~PageBridge() { detach(); }

void PageBridge::offer(std::string name, PlatformOperation operation) {
  offered_.emplace_back(std::move(name), std::move(operation));
}

void PageBridge::attach(WebKitWebView* view, WebKitUserContentManager* content) {
  view_ = view;
  content_ = content;
  {
    auto locked = outbox_->pending.lock_ignoring_poison();
    outbox_->view = view;
    locked->attached = true;
  }
  webkit_user_content_manager_register_script_message_handler(content, "sorvane");
  handlers_.push_back(g_signal_connect(
      content, "script-message-received::sorvane",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<PageBridge*>(self)->on_message(result);
      }),
      this));
  handlers_.push_back(g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageBridge*>(self)->on_load_committed();
                                       }),
                                       this));
  handlers_.push_back(g_signal_connect(view, "web-process-terminated",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                                         static_cast<PageBridge*>(self)->on_process_terminated();
                                       }),
                                       this));
}

void PageBridge::detach() {
  if (!view_) return;
  {
    auto locked = outbox_->pending.lock_ignoring_poison();
    locked->attached = false;
    outbox_->view = nullptr;
    locked->queue.clear();
  }
  g_signal_handler_disconnect(content_, handlers_[0]);
  g_signal_handler_disconnect(view_, handlers_[1]);
  g_signal_handler_disconnect(view_, handlers_[2]);
  handlers_.clear();
  view_ = nullptr;
  content_ = nullptr;
}

bool PageBridge::emit(std::string_view event, const OrderedJson& payload) {
  std::string message = "{\"kind\":\"event\",\"event\":";
  append_page_json_string(message, event);
  message += ",\"payload\":";
  append_page_json(message, payload);
  message += '}';
  return outbox_->push(0, std::move(message));
}

Responder PageBridge::responder_for(std::uint64_t id) {
  std::weak_ptr<Outbox> outbox = outbox_;
  std::uint64_t page = outbox_->generation.load();
  return Responder([outbox, page, id](bool ok, const OrderedJson& value) {
    auto box = outbox.lock();
    if (!box) return;
    std::string message = "{\"kind\":\"reply\",\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false") +
                          ",\"value\":";
    append_page_json(message, value);
    message += '}';
    box->push(page, std::move(message));
  });
}

void PageBridge::on_message(WebKitJavascriptResult* result) {
  // Only our own page may talk to the core; the view never shows anything else, but a page
  // that got there anyway is ignored rather than trusted.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || !is_page_uri(uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  Result<Json> read = read_page_json(GlibMemory<char>(jsc_value_to_string(value)).get());
  if (!read) return;
  Json message = std::move(read).value();
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) return;
  // Only the top frame's bridge holds the key; messages of other frames are not answered.
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() || key->get_ref<const std::string&>() != key_) return;
  const std::string& kind = message["kind"].get_ref<const std::string&>();
  if (kind == "invoke") {
    if (!message.contains("id") || !message["id"].is_number_unsigned() || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
      return;
    }
    Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
    handle_invoke(message["id"].get<std::uint64_t>(), message["cmd"].get<std::string>(), std::move(args));
  } else if (kind == "close-interest") {
    close_interest_ = message.contains("active") && message["active"].is_boolean() && message["active"].get<bool>();
  } else if (kind == "close") {
    if (close_pending_ && on_close_) {
      close_pending_ = false;
      on_close_();
    }
  } else if (kind == "frame-painted") {
    if (on_painted_ && message.contains("sketch")) on_painted_(message["sketch"]);
  } else if (kind == "collect-garbage") {
    if (on_collect_) on_collect_();
  }
}

void PageBridge::handle_invoke(std::uint64_t id, std::string cmd, Json args) {
  Responder reply = responder_for(id);
  if (cmd.starts_with("plugin:")) {
    if (!permitted_.contains(cmd)) {
      reply.reject(OrderedJson(not_allowed_by_acl(cmd)));
      return;
    }
    for (const auto& [name, operation] : offered_) {
      if (name == cmd) {
        operation(args, reply);
        return;
      }
    }
    reply.reject(OrderedJson(command_not_found(cmd)));
    return;
  }
  commands_.submit(Request{std::move(cmd), std::move(args), WindowRef{"main"}, std::move(reply)});
}

bool PageBridge::intercept_close() {
  if (!view_ || !close_interest_ || !web_process_alive_ || !webkit_web_view_get_is_web_process_responsive(view_)) {
    return false;
  }
  close_pending_ = true;
  outbox_->push(outbox_->generation.load(), "{\"kind\":\"close-requested\"}");
  return true;
}

void PageBridge::on_load_committed() {
  outbox_->generation++;
  close_interest_ = false;
  close_pending_ = false;
  web_process_alive_ = true;
}

void PageBridge::on_process_terminated() {
  web_process_alive_ = false;
  close_interest_ = false;
  close_pending_ = false;
}

}  // namespace sorvane::shell
