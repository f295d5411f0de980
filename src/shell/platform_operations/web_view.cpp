// The web view: its place and size, and the developer tools.
#include <webkit2/webkit2.h>

#include "shell/platform_operations/operation.h"

namespace sorvane::shell::platform {
namespace {

// Runs `read` with the view and the window's scale, or answers that the view is gone.
Operation on_view(std::function<OrderedJson(WebKitWebView*, int scale)> read) {
  return [read = std::move(read)](PlatformOperations& platform, const JsonRecord&, Responder reply) {
    WebKitWebView* view = platform.context().view();
    if (!view) {
      reply.reject(OrderedJson("The web view is gone."));
      return;
    }
    reply.resolve(read(view, scale_of(platform.context().window())));
  };
}

void toggle_devtools(PlatformOperations& platform, const JsonRecord&, Responder reply) {
  WebKitWebView* view = platform.context().view();
  if (!view) {
    reply.reject(OrderedJson("The web view is gone."));
    return;
  }
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  bool* shown = static_cast<bool*>(g_object_get_data(G_OBJECT(inspector), "sorvane-shown"));
  if (!shown) {
    shown = new bool(false);
    g_object_set_data_full(G_OBJECT(inspector), "sorvane-shown", shown, +[](gpointer data) { delete static_cast<bool*>(data); });
    g_signal_connect(inspector, "closed", G_CALLBACK(+[](WebKitWebInspector* self, gpointer) {
                       if (auto* flag = static_cast<bool*>(g_object_get_data(G_OBJECT(self), "sorvane-shown"))) *flag = false;
                     }),
                     nullptr);
  }
  if (*shown) {
    webkit_web_inspector_close(inspector);
    *shown = false;
  } else {
    webkit_web_inspector_show(inspector);
    *shown = true;
  }
  reply.resolve(nullptr);
}

}  // namespace

std::vector<Entry> web_view_operations() {
  return {
      does("plugin:webview|get_all_webviews",
           from_context([](const PlatformContext& context) {
             return context.view() ? OrderedJson::array({{{"label", context.window_label}, {"windowLabel", context.window_label}}})
                                   : OrderedJson::array();
           })),
      does("plugin:webview|webview_position", on_view([](WebKitWebView* view, int scale) {
             GtkAllocation box;
             gtk_widget_get_allocation(GTK_WIDGET(view), &box);
             return position(box.x * scale, box.y * scale);
           })),
      does("plugin:webview|webview_size", on_view([](WebKitWebView* view, int scale) {
             return size(gtk_widget_get_allocated_width(GTK_WIDGET(view)) * scale,
                         gtk_widget_get_allocated_height(GTK_WIDGET(view)) * scale);
           })),
      does("plugin:webview|internal_toggle_devtools", toggle_devtools),
  };
}

}  // namespace sorvane::shell::platform
