// The program's extension of the web process, which WebKit loads from the program's web
// extensions folder into every web process it starts for the page. It answers one message of
// the program, "collect-garbage": a full collection of the page's JavaScript heap, swept at once.
//
// JavaScriptCore paces its collections by how its own heap grows. A preview the page lets go of
// (a long document's blocks, their typeset pictures and their layout) is native memory of the
// engine held by small wrappers: it barely grows the JavaScript heap, so nothing collects it
// while the writer goes on, and the web process grows by hundreds of megabytes an hour. The page
// tells the program when it has let go of much and is idle; the program sends this message.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

extern "C" {
// JavaScriptCore's synchronous full collection (exported by its library; no public header
// declares it). The context only names the engine whose heap is collected.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
}

namespace {

constexpr char kCollectMessage[] = "collect-garbage";

// Collects and answers how long the collection took, in microseconds.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCollectMessage) != 0) return FALSE;
  gint64 start = g_get_monotonic_time();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) JSSynchronousGarbageCollectForDebugging(context);
  GVariant* took = g_variant_new_int64(context ? g_get_monotonic_time() - start : -1);
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollectMessage, took));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
