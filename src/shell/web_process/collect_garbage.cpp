// The program's extension of the web process, which WebKit loads from the program's web
// extensions folder into every web process it starts for the page. It answers one message of
// the program, "collect-garbage": the page's JavaScript garbage collected and swept at once, then
// WebKit's own release of memory at its critical level, as its memory-pressure handler makes it
// when the machine runs short: WebCore's caches of styles, fonts and compiled code emptied and
// freed memory handed back to the system.
//
// JavaScriptCore paces its collections by how its own heap grows. A preview the page lets go of
// (a long document's blocks, their typeset pictures and their layout) is native memory of the
// engine held by small wrappers: it barely grows the JavaScript heap, so nothing collects it
// while the writer goes on. And laying out a long math document's blocks leaves about a megabyte
// and a half in WebCore's caches each time, which only the critical release gives back (its
// noncritical level does not): a writer switching between long documents grew the web process
// by hundreds of megabytes an hour. The page tells the program when it has let go of much and
// the writer has paused; the program sends this message.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

extern "C" {
// JavaScriptCore's synchronous full collection (exported by its library; no public header
// declares it). The context only names the engine whose heap is collected.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
}

namespace {

constexpr char kCollectMessage[] = "collect-garbage";

// WebKit's memory-pressure handler (WTF::MemoryPressureHandler), found by name in the web
// process: its one instance, and its release of memory with the levels `critical` and
// `synchronous`. Neither is public interface; a WebKit without them gets the collection alone.
using PressureHandler = void* (*)();
using ReleaseMemory = void (*)(void* handler, bool critical, bool synchronous);
struct MemoryRelease {
  PressureHandler handler = nullptr;
  ReleaseMemory release = nullptr;
};

MemoryRelease find_memory_release() {
  return {reinterpret_cast<PressureHandler>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv")),
          reinterpret_cast<ReleaseMemory>(
              dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"))};
}

// Collects, releases, and answers how long that took, in microseconds (-1: the page had no
// context).
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCollectMessage) != 0) return FALSE;
  static const MemoryRelease memory = find_memory_release();
  gint64 start = g_get_monotonic_time();
  gint64 took = -1;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) {
    JSSynchronousGarbageCollectForDebugging(context);
    // The release as WebKit's memory-pressure handler makes it at its strict level: not the
    // synchronous one, which throws compiled code away at once and so crashed the engine's
    // compiler threads now and then; here the engine does that when it can.
    if (memory.handler && memory.release) memory.release(memory.handler(), true, false);
    took = g_get_monotonic_time() - start;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollectMessage, g_variant_new_int64(took)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
