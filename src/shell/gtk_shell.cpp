#include "shell/gtk_shell.h"

#include <cstdio>
#include <cstdlib>

#include "base/data_dirs.h"
#include "base/product.h"
#include "grammar/model_release.h"
#include "shell/compositing.h"
#include "shell/injected_scripts.h"
#include "shell/main_thread.h"
#include "shell/platform_operations/platform_operations.h"
#include "shell/scripted_dialogs.h"
#include "shell/web_memory.h"

namespace sorvane::shell {
namespace {

// How close to the edge of the frameless window a press starts resizing, in pixels.
constexpr int kResizeBorder = 5;

using ApplicationInfo = Owned<WebKitApplicationInfo, webkit_application_info_unref>;
using UserScript = Owned<WebKitUserScript, webkit_user_script_unref>;

class WindowActions : public WindowControl {
 public:
  explicit WindowActions(GtkShell& shell) : shell_(shell) {}

  Status close() override {
    run_on_main([this] {
      if (GtkWindow* window = shell_.window()) gtk_widget_destroy(GTK_WIDGET(window));
    });
    return {};
  }
  Status minimize() override {
    run_on_main([this] {
      if (GtkWindow* window = shell_.window()) gtk_window_iconify(window);
    });
    return {};
  }
  Status toggle_maximize() override {
    run_on_main([this] { toggle_maximize_now(shell_.window()); });
    return {};
  }

  static void toggle_maximize_now(GtkWindow* window) {
    if (!window) return;
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  }

 private:
  GtkShell& shell_;
};

// Set when the program put GDK_GL in its own environment (see `open_display`).
bool gl_variable_ours = false;

// Never through a shell: the desktop's default handler for the address's scheme, started
// without the variables the program set for itself.
class SystemLauncher : public UriLauncher {
 public:
  Status launch(std::string_view uri) override {
    ErrorOwner error;
    ObjectRef<GAppLaunchContext> context(g_app_launch_context_new());
    if (gl_variable_ours) g_app_launch_context_unsetenv(context.get(), "GDK_GL");
    gboolean launched = g_app_info_launch_default_for_uri(std::string(uri).c_str(), context.get(), out_param(error));
    if (!launched) return fail(error ? error->message : "unknown error");
    return {};
  }
};

// The window edge under a point of the frameless window, if any.
std::optional<GdkWindowEdge> edge_at(GtkWindow* window, double x, double y) {
  if (gtk_window_is_maximized(window) || !gtk_window_get_resizable(window)) return std::nullopt;
  int width = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  int height = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

// The edge a press of the primary button on the view starts a resize by, if any.
std::optional<GdkWindowEdge> border_press_edge(GtkWindow* window, const GdkEventButton& event) {
  if (event.button != 1 || event.type != GDK_BUTTON_PRESS) return std::nullopt;
  return edge_at(window, event.x, event.y);
}

// Without a system frame the window manager offers no border to resize by, so a thin band
// along the edges of the view does it.
void add_resize_border(GtkWindow* window, GtkWidget* view) {
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget* view, GdkEventMotion* event, gpointer window) -> gboolean {
                     auto edge = edge_at(GTK_WINDOW(window), event->x, event->y);
                     static bool on_edge = false;
                     if (edge) {
                       ObjectRef<GdkCursor> cursor(gdk_cursor_new_from_name(gtk_widget_get_display(view), cursor_for(*edge)));
                       gdk_window_set_cursor(gtk_widget_get_window(view), cursor.get());
                       on_edge = true;
                     } else if (on_edge) {
                       gdk_window_set_cursor(gtk_widget_get_window(view), nullptr);
                       on_edge = false;
                     }
                     return FALSE;
                   }),
                   window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer window) -> gboolean {
                     auto edge = border_press_edge(GTK_WINDOW(window), *event);
                     if (!edge) return FALSE;
                     gtk_window_begin_resize_drag(GTK_WINDOW(window), *edge, 1, static_cast<gint>(event->x_root),
                                                  static_cast<gint>(event->y_root), event->time);
                     return TRUE;
                   }),
                   window);
}

}  // namespace

// The platform services the command handlers receive as `app`.
class GtkShell::Services : public AppContext {
 public:
  Services(GtkShell& shell, PageBridge& bridge, const ShellOptions& options)
      : bridge_(bridge), window_(shell) {
    const auto& dialog_answers = options.dialog_answers;
    if (options.grammar_release) {
      auto release = grammar::read_grammar_release(*options.grammar_release);
      if (release) {
        grammar_release_ = std::move(*release);
      } else {
        std::fprintf(stderr, "%s\n", release.error().c_str());
      }
    }
    git_endpoints_.ca_bundle = options.git_ca_bundle;
    if (options.statistics_clock) {
      statistics_options_.make_clock = [file = *options.statistics_clock] {
        return statistics::file_statistics_clock(file);
      };
    }
    if (dialog_answers) {
      dialogs_ = std::make_unique<ScriptedDialogs>(*dialog_answers);
    } else {
      dialogs_ = std::make_unique<NativeDialogs>([&shell] { return shell.window(); });
    }
  }
  Dialogs& dialogs() override { return *dialogs_; }
  EventSink& events() override { return bridge_; }
  const grammar::GrammarRelease& grammar_release() override {
    return grammar_release_ ? *grammar_release_ : grammar::builtin_grammar_release();
  }
  const git::GitEndpoints& git_endpoints() override { return git_endpoints_; }
  WindowControl& window() override { return window_; }
  UriLauncher& launcher() override { return launcher_; }
  const PathResolver& paths() override { return paths_; }
  statistics::StatisticsOpenOptions statistics_options() override { return statistics_options_; }

 private:
  std::unique_ptr<Dialogs> dialogs_;
  statistics::StatisticsOpenOptions statistics_options_;
  PageBridge& bridge_;
  WindowActions window_;
  SystemLauncher launcher_;
  PathResolver paths_;
  std::optional<grammar::GrammarRelease> grammar_release_;
  git::GitEndpoints git_endpoints_;
};

ShellOptions options_from_environment(const std::vector<EmbeddedAsset>& assets) {
  ShellOptions options;
  options.assets = &assets;
  const char* automation = std::getenv(kAutomationVariable);
  options.automation = automation && std::string_view(automation) == "1";
  const char* answers = std::getenv(kDialogAnswersVariable);
  if (options.automation && answers && *answers) options.dialog_answers = answers;
  const char* release = std::getenv(kGrammarReleaseVariable);
  if (options.automation && release && *release) options.grammar_release = release;
  const char* git_ca = std::getenv(kGitCaBundleVariable);
  if (options.automation && git_ca && *git_ca) options.git_ca_bundle = git_ca;
  const char* clock = std::getenv(kStatisticsClockVariable);
  if (options.automation && clock && *clock) options.statistics_clock = clock;
  return options;
}

GtkShell::GtkShell(ShellOptions options) : options_(options) { mark_main_thread(); }

GtkShell::~GtkShell() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (bridge_) bridge_->detach();
  context_.reset();
}

AppContext& GtkShell::app() { return *services_; }

void GtkShell::add_plugin(ShellPlugin plugin) { plugins_.push_back(plugin); }

Status GtkShell::run(const AppConfig& config) {
  TRY(open(config));
  if (window_) gtk_main();
  return {};
}

namespace {

// The window draws nothing with GL itself; only the web view might composite through it. Where
// the view is to paint without GL, GTK is kept from setting up GL for its windows when the
// display opens (on X11: GLX, with Mesa's software rasterizer and its threads, each with memory
// of its own). GTK reads GDK_GL then. It is set before GTK starts any thread and stays (taking it
// out again would change the environment under threads that read it); the programs the program
// starts (a browser for a link) are started without it.
bool open_display(bool without_gl) {
  if (without_gl && !std::getenv("GDK_GL")) {
    g_setenv("GDK_GL", "disable", TRUE);
    gl_variable_ours = true;
  }
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace

Status GtkShell::open(const AppConfig& config) {
  gpu_device_ = has_gpu_device(kDeviceFolder);
  auto early = compositing_without_display(std::getenv(kCompositingVariable), gpu_device_);
  if (!open_display(early == Compositing::Software)) return fail("cannot open a display");
  if (config.windows.empty()) return fail("the configuration has no window");
  if (!handler_) return fail("no command handler is installed");
  product_name_ = config.product_name;

  static const std::vector<EmbeddedAsset> no_assets;
  assets_ = std::make_unique<AssetServer>(options_.assets ? *options_.assets : no_assets, config.content_security_policy);
  bridge_ = std::make_unique<PageBridge>(
      [this](Request request) { return handler_(std::move(request), *services_, registry_); },
      config.permitted_operations);
  services_ = std::make_unique<Services>(*this, *bridge_, options_);
  bridge_->set_close_confirmed([this] {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  });
  bridge_->set_frame_painted([this](const Json& sketch) { on_frame_painted(sketch); });
  collections_ = std::make_unique<GarbageCollections>(
      [this](std::function<void(std::int64_t)> done) { collect_page_garbage(std::move(done)); });
  bridge_->set_collect_garbage([this] { collections_->request(); });
  offer_platform_operations();

  // The window shows the frame the page drew last before anything of the web view exists (its
  // types, its processes and the page take a second to start), then the page loads under it.
  if (auto dir = PathResolver().local_data_dir()) {
    data_dir_ = *dir;
    if (auto kept = load_frame_sketch(*dir)) sketch_ = std::move(*kept);
  }
  create_window(config.windows.front(), config.icon);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  show_frame_sketch(GTK_OVERLAY(overlay));
  gtk_widget_show_all(GTK_WIDGET(window_));
  paint_first_frame();
  // Closed while its first frame was drawn: nothing is left to start.
  if (!window_) return {};

  create_web_view(config);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  // Before the border, which stops the presses it takes: the order of keys learns of those too.
  input_order_ = std::make_unique<InputOrder>(view_, [window = window_](const GdkEventButton& event) {
    return border_press_edge(window, event).has_value();
  });
  add_resize_border(window_, GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // The window chose its focus when it was shown, before the view was there to take it.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  follow_page_for_sketch();
  // Setup starts worker threads. It runs once the web view's types exist: under automation,
  // initialising them starts WebKit's inspector server, which registers GIO types while it holds
  // GLib's class lock, and a worker registering the same types meanwhile deadlocks with it.
  // Setup completes before the page exists, so before its first command.
  if (setup_) setup_(*services_, registry_);
  page_path_ = config.windows.front().url;
  load_page(false);
  return {};
}

// Runs the loop until the window has drawn its first frame, so that the frame is on the screen
// before the web view's start-up holds the thread; a window that never draws (no screen to
// show it on) waits a quarter of a second at most.
void GtkShell::paint_first_frame() {
  bool waited = false;
  guint timer = g_timeout_add(250, +[](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &waited);
  while (!sketch_drawn_ && !waited) g_main_context_iteration(nullptr, TRUE);
  if (!waited) g_source_remove(timer);
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

// The window's frame as the page drew it last (the dark frame at a first start), over the view
// from the window's first frame on. It goes when the page says its own frame is on the screen,
// when the load fails or the web process ends (the view then shows what happened), and at the
// latest a few seconds after the page has loaded, so that a page that never reports is shown.
void GtkShell::show_frame_sketch(GtkOverlay* overlay) {
  sketch_area_ = gtk_drawing_area_new();
  gtk_widget_set_can_focus(sketch_area_, FALSE);
  atk_object_set_role(gtk_widget_get_accessible(sketch_area_), ATK_ROLE_REDUNDANT_OBJECT);
  gtk_overlay_add_overlay(overlay, sketch_area_);
  gtk_overlay_set_overlay_pass_through(overlay, sketch_area_, TRUE);
  g_signal_connect(sketch_area_, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cr, gpointer self) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->sketch_drawn_ = true;
                     double width = gtk_widget_get_allocated_width(area);
                     double height = gtk_widget_get_allocated_height(area);
                     paint_frame_sketch(cr, shell->sketch_.boxes.empty() ? default_frame_sketch(width, height)
                                                                         : fit_frame_sketch(shell->sketch_, width, height));
                     return TRUE;
                   }),
                   this);
  arm_sketch_deadline(kSketchLongestMs);
}

// The view goes above the sketch's layer when it is added; the sketch is put back on top.
void GtkShell::follow_page_for_sketch() {
  if (sketch_area_) {
    if (GdkWindow* layer = gtk_widget_get_parent_window(sketch_area_)) gdk_window_raise(layer);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (event == WEBKIT_LOAD_FINISHED && shell->sketch_area_) shell->arm_sketch_deadline(kSketchAfterLoadMs);
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->drop_frame_sketch();
                     return FALSE;
                   }),
                   this);
}

void GtkShell::arm_sketch_deadline(guint milliseconds) {
  if (sketch_deadline_) g_source_remove(sketch_deadline_);
  sketch_deadline_ = g_timeout_add(milliseconds, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<GtkShell*>(self);
    shell->sketch_deadline_ = 0;
    shell->drop_frame_sketch();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkShell::drop_frame_sketch() {
  if (sketch_deadline_) {
    g_source_remove(sketch_deadline_);
    sketch_deadline_ = 0;
  }
  if (sketch_area_) {
    GtkWidget* area = sketch_area_;
    sketch_area_ = nullptr;
    gtk_widget_destroy(area);
  }
}

// The program's extension of the web process collects (see web_memory.h); without it, or
// without a view, nothing does and the collection is over at once.
void GtkShell::collect_page_garbage(std::function<void(std::int64_t took_us)> done) {
  if (!view_) return done(-1);
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(kCollectGarbageMessage, nullptr), nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::int64_t)>> done(static_cast<std::function<void(std::int64_t)>*>(data));
        // The reply says how long the release took; a web process that ended meanwhile or an
        // extension that was not loaded answers an error. Either way the collection is over.
        ErrorOwner error;
        ObjectRef<WebKitUserMessage> reply(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, out_param(error)));
        GVariant* took = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
        (*done)(took && g_variant_is_of_type(took, G_VARIANT_TYPE_INT64) ? g_variant_get_int64(took) : -1);
      },
      new std::function<void(std::int64_t)>(std::move(done)));
}

void GtkShell::on_frame_painted(const Json& report) {
  drop_frame_sketch();
  auto sketch = read_frame_sketch(report);
  if (!sketch || !data_dir_) return;
  if (!sketch_writer_) sketch_writer_ = std::make_unique<SerialQueue>();
  sketch_writer_->post([dir = *data_dir_, sketch = std::move(*sketch)] {
    if (auto stored = store_frame_sketch(dir, sketch); !stored) {
      std::fprintf(stderr, "could not keep the window's frame: %s\n", stored.error().c_str());
    }
  });
}

void GtkShell::load_page(bool recovered) {
  std::string url = std::string(kPageOrigin) + "/" + page_path_;
  if (recovered) url.append("?").append(kRecoveredQuery);
  webkit_web_view_load_uri(view_, url.c_str());
}

// A crashed or killed web process leaves the window showing its last frame, frozen. A new load
// starts a new web process; the page brings back its tabs and drafts and says what happened.
// Should it end again soon after, a loop is likely (a document that crashes it, too little
// memory), so the writer is told plainly and the next try waits for them.
void GtkShell::on_web_process_terminated() {
  if (!view_) return;
  drop_frame_sketch();
  if (web_process_watch_.on_terminated(g_get_monotonic_time()) == WebProcessWatch::Next::Reload) {
    load_page(true);
    return;
  }
  NativeDialogs::show_message(
      window_, product_name_,
      "The page of " + product_name_ +
          " stopped working again shortly after it was restarted. Library and folder documents are kept as last "
          "autosaved, untitled ones as their last drafts. Press OK to load the page once more, or close the "
          "window and start " + product_name_ + " again.",
      [this] {
        if (view_) load_page(true);
      });
}

void GtkShell::create_window(const WindowConfig& config, const IconImage& icon) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_widget_set_name(GTK_WIDGET(window_), config.label.c_str());
  if (icon.size > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.size * icon.size * 4)) {
    BytesRef bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    ObjectRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size, icon.size * 4));
    gtk_window_set_icon(window_, pixbuf.get());
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(self);
                     return shell->bridge_ && shell->bridge_->intercept_close();
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->bridge_) shell->bridge_->detach();
                     shell->caret_blink_.reset();
                     shell->input_order_.reset();
                     if (shell->sketch_deadline_) g_source_remove(shell->sketch_deadline_);
                     shell->sketch_deadline_ = 0;
                     shell->sketch_area_ = nullptr;
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
}

void GtkShell::create_web_view(const AppConfig& config) {
  // Local storage and the rest of the view's data persist in the data folder; without one
  // the view still works, forgetting everything at exit.
  ObjectRef<WebKitWebsiteDataManager> data;
  if (auto dir = PathResolver().local_data_dir()) {
    std::string base = (*dir / "webview").string(), cache = (*dir / "webview" / "cache").string();
    data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr));
  } else {
    data.reset(webkit_website_data_manager_new_ephemeral());
  }
  context_.reset(make_page_context(data.get(), options_.web_extensions.value_or(web_extensions_dir())));
  assets_->install(context_.get());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       ApplicationInfo info(webkit_application_info_new());
                       webkit_application_info_set_name(info.get(), shell->product_name_.c_str());
                       webkit_application_info_set_version(info.get(), 2, 3, 1);
                       webkit_automation_session_set_application_info(session, info.get());
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          return static_cast<GtkShell*>(self)->view_;
                                        }),
                                        self);
                     }),
                     this);
  }

  ObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  std::string page_pattern = std::string(kPageOrigin) + "/*";
  const char* allow[] = {page_pattern.c_str(), nullptr};
  std::vector<std::string> scripts = {bridge_->keyed_script(k_bridge_script)};
  for (ShellPlugin plugin : plugins_) scripts.push_back(plugin == ShellPlugin::Dialog ? k_dialog_script : k_opener_script);
  for (const std::string& source : scripts) {
    UserScript script(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content.get(), "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                       nullptr));
  apply_compositing(webkit_web_view_get_settings(view_),
                    compositing_for(std::getenv(kCompositingVariable), gpu_device_, gl_device_of, gdk_display_get_default()));
  bridge_->attach(view_, content.get());
  caret_blink_ = std::make_unique<CaretBlink>(view_);

  // The view shows our page and nothing else: navigation off the scheme and new windows are
  // refused (links leave through open_external).
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (!uri || !is_page_uri(uri)) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                     }
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<GtkShell*>(self)->on_web_process_terminated();
                   }),
                   this);

  (void)config;
}

// The page's platform operations are one table (platform_operations/), offered through the
// bridge; what the page makes with them (images, menus) is this shell's.
void GtkShell::offer_platform_operations() {
  platform_operations_ = PlatformOperations::create(PlatformContext{
      .window = [this] { return window_; },
      .view = [this] { return view_; },
      .events = [this]() -> EventSink& { return *bridge_; },
      .dialogs = [this]() -> Dialogs& { return services_->dialogs(); },
      .window_label = "main",
      .product_name = product_name_,
      .version = std::string(product::kVersion),
      .identifier = std::string(product::kIdentifier),
  });
  platform_operations_->offer(*bridge_);
}

}  // namespace sorvane::shell
