// The window: dragging, the drag area's double click and read-only queries.
#include <gtk/gtk.h>

#include "shell/glib_owned.h"
#include "shell/platform_operations/operation.h"

namespace sorvane::shell::platform {

int scale_of(GtkWindow* window) { return window ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1; }

OrderedJson position(double x, double y) { return OrderedJson{{"x", x}, {"y", y}}; }
OrderedJson size(double width, double height) { return OrderedJson{{"width", width}, {"height", height}}; }

namespace {

OrderedJson monitor_record(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return OrderedJson{
      {"name", model ? OrderedJson(model) : OrderedJson(nullptr)},
      {"size", size(area.width * scale, area.height * scale)},
      {"position", position(area.x * scale, area.y * scale)},
      {"workArea", {{"position", position(work.x * scale, work.y * scale)}, {"size", size(work.width * scale, work.height * scale)}}},
      {"scaleFactor", scale},
  };
}

// Runs `read` with the window, or answers that it is gone.
Operation on_window(std::function<OrderedJson(GtkWindow*)> read) {
  return [read = std::move(read)](PlatformOperations& platform, const JsonRecord&, Responder reply) {
    GtkWindow* window = platform.context().window();
    if (!window) {
      reply.reject(OrderedJson("The window is gone."));
      return;
    }
    reply.resolve(read(window));
  };
}

Operation window_state(GdkWindowState flag) {
  return on_window([flag](GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return OrderedJson(gdk && (gdk_window_get_state(gdk) & flag) != 0);
  });
}

void begin_drag(PlatformOperations& platform, const JsonRecord&, Responder reply) {
  GtkWindow* window = platform.context().window();
  GdkSeat* seat = window ? gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window))) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
  }
  reply.resolve(nullptr);
}

OrderedJson theme_of(GtkWindow* window) {
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
  gboolean prefer_dark = FALSE;
  GlibMemory<gchar> theme;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               static_cast<gchar**>(out_param(theme)), nullptr);
  std::string name = theme ? theme.get() : "";
  bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("-Dark");
  return OrderedJson(dark ? "dark" : "light");
}

}  // namespace

std::vector<Entry> window_operations() {
  return {
      does("plugin:window|start_dragging", begin_drag),
      does("plugin:window|internal_toggle_maximize",
           [](PlatformOperations& platform, const JsonRecord&, Responder reply) {
             if (GtkWindow* window = platform.context().window()) {
               if (gtk_window_is_maximized(window)) {
                 gtk_window_unmaximize(window);
               } else {
                 gtk_window_maximize(window);
               }
             }
             reply.resolve(nullptr);
           }),
      does("plugin:window|get_all_windows",
           from_context([](const PlatformContext& context) {
             return context.window() ? OrderedJson::array({context.window_label}) : OrderedJson::array();
           })),
      does("plugin:window|title", on_window([](GtkWindow* window) {
             const char* title = gtk_window_get_title(window);
             return OrderedJson(title ? title : "");
           })),
      does("plugin:window|theme", on_window(theme_of)),
      does("plugin:window|scale_factor", on_window([](GtkWindow* window) { return OrderedJson(scale_of(window)); })),
      does("plugin:window|inner_position", on_window([](GtkWindow* window) {
             int x = 0, y = 0, scale = scale_of(window);
             if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(gdk, &x, &y);
             return position(x * scale, y * scale);
           })),
      does("plugin:window|outer_position", on_window([](GtkWindow* window) {
             GdkRectangle frame{};
             if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_frame_extents(gdk, &frame);
             int scale = scale_of(window);
             return position(frame.x * scale, frame.y * scale);
           })),
      does("plugin:window|inner_size", on_window([](GtkWindow* window) {
             int scale = scale_of(window);
             return size(gtk_widget_get_allocated_width(GTK_WIDGET(window)) * scale,
                         gtk_widget_get_allocated_height(GTK_WIDGET(window)) * scale);
           })),
      does("plugin:window|outer_size", on_window([](GtkWindow* window) {
             GdkRectangle frame{};
             if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_frame_extents(gdk, &frame);
             int scale = scale_of(window);
             return size(frame.width * scale, frame.height * scale);
           })),
      does("plugin:window|cursor_position", on_window([](GtkWindow* window) {
             int x = 0, y = 0, scale = scale_of(window);
             GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
             if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
             return position(x * scale, y * scale);
           })),
      does("plugin:window|current_monitor", on_window([](GtkWindow* window) {
             GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
             GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
             return monitor_record(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
           })),
      does("plugin:window|primary_monitor", on_window([](GtkWindow* window) {
             return monitor_record(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window))));
           })),
      does("plugin:window|available_monitors", on_window([](GtkWindow* window) {
             GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
             OrderedJson all = OrderedJson::array();
             for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
               all.push_back(monitor_record(gdk_display_get_monitor(display, i)));
             }
             return all;
           })),
      does("plugin:window|monitor_from_point",
           [](PlatformOperations& platform, const JsonRecord& args, Responder reply) {
             GtkWindow* window = platform.context().window();
             auto x = args.number_if("x"), y = args.number_if("y");
             if (!window) {
               reply.reject(OrderedJson("The window is gone."));
             } else if (!x || !y) {
               reply.reject(OrderedJson("plugin:window|monitor_from_point needs the numbers x and y"));
             } else {
               int scale = scale_of(window);
               GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
               for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
                 GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                 GdkRectangle area;
                 gdk_monitor_get_geometry(monitor, &area);
                 double lx = *x / scale, ly = *y / scale;
                 if (lx >= area.x && lx < area.x + area.width && ly >= area.y && ly < area.y + area.height) {
                   reply.resolve(monitor_record(monitor));
                   return;
                 }
               }
               reply.resolve(nullptr);
             }
           }),
      does("plugin:window|is_always_on_top", window_state(GDK_WINDOW_STATE_ABOVE)),
      does("plugin:window|is_closable", on_window([](GtkWindow* window) { return OrderedJson(gtk_window_get_deletable(window) != 0); })),
      does("plugin:window|is_decorated", on_window([](GtkWindow* window) { return OrderedJson(gtk_window_get_decorated(window) != 0); })),
      does("plugin:window|is_enabled", on_window([](GtkWindow* window) { return OrderedJson(gtk_widget_get_sensitive(GTK_WIDGET(window)) != 0); })),
      does("plugin:window|is_focused", on_window([](GtkWindow* window) { return OrderedJson(gtk_window_is_active(window) != 0); })),
      does("plugin:window|is_fullscreen", window_state(GDK_WINDOW_STATE_FULLSCREEN)),
      // GTK maximises any window it may resize.
      does("plugin:window|is_maximizable", on_window([](GtkWindow* window) { return OrderedJson(gtk_window_get_resizable(window) != 0); })),
      does("plugin:window|is_maximized", on_window([](GtkWindow* window) { return OrderedJson(gtk_window_is_maximized(window) != 0); })),
      // Every GTK top-level window can be minimised (iconified); there is no setting to stop it.
      does("plugin:window|is_minimizable", on_window([](GtkWindow*) { return OrderedJson(true); })),
      does("plugin:window|is_minimized", window_state(GDK_WINDOW_STATE_ICONIFIED)),
      does("plugin:window|is_resizable", on_window([](GtkWindow* window) { return OrderedJson(gtk_window_get_resizable(window) != 0); })),
      does("plugin:window|is_visible", on_window([](GtkWindow* window) { return OrderedJson(gtk_widget_get_visible(GTK_WIDGET(window)) != 0); })),
      cannot("plugin:window|scene_identifier", "window scenes exist only on iPadOS"),
      cannot("plugin:window|activity_name", "activities exist only on Android"),
  };
}

}  // namespace sorvane::shell::platform
