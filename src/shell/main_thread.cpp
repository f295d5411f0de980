#include "shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

#include "base/owned.h"

namespace sorvane::shell {

void post_to_main(std::function<void()> job) {
  // An idle source rather than g_main_context_invoke: that would run the job on the calling
  // thread whenever it happens to acquire the context between two loop iterations.
  Owned<GSource, g_source_unref> source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source.get(), g_main_context_default());
}

namespace {
std::atomic<std::thread::id> main_thread_id;
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

}  // namespace sorvane::shell
