#include "shell/platform_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <variant>

#include "base/base64.h"
#include "base/data_dirs.h"
#include "base/poisonable_mutex.h"
#include "shell/glib_owned.h"
#include "shell/native_dialogs.h"

namespace sorvane::shell {
namespace {

using Operation = std::function<void(const PlatformContext&, const Json& args, Responder reply)>;

// An image the page holds by resource id: RGBA rows without padding.
struct Image {
  int width = 0;
  int height = 0;
  std::string rgba;
};

// One entry of a menu the page built: a menu, a submenu, an item (plain, with a check mark or an
// icon) or a predefined item (a separator or an editing command of the web view).
struct MenuNode {
  std::string kind;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<std::uint32_t> icon;
  std::string predefined;
  std::vector<std::uint32_t> items;
};

// The resources the page holds, by id (ids are never reused within a run).
class Resources {
 public:
  std::uint32_t add(Image image) {
    auto table = table_.lock_ignoring_poison();
    std::uint32_t id = table->next++;
    table->images.emplace(id, std::make_shared<Image>(std::move(image)));
    return id;
  }
  std::shared_ptr<Image> image(std::uint32_t id) {
    auto table = table_.lock_ignoring_poison();
    auto found = table->images.find(id);
    return found == table->images.end() ? nullptr : found->second;
  }
  std::uint32_t add(MenuNode node) {
    auto table = table_.lock_ignoring_poison();
    std::uint32_t id = table->next++;
    if (node.id.empty()) node.id = "menu-" + std::to_string(id);
    table->menus.emplace(id, std::make_shared<MenuNode>(std::move(node)));
    return id;
  }
  std::shared_ptr<MenuNode> menu(std::uint32_t id) {
    auto table = table_.lock_ignoring_poison();
    auto found = table->menus.find(id);
    return found == table->menus.end() ? nullptr : found->second;
  }
  bool close(std::uint32_t id) {
    auto table = table_.lock_ignoring_poison();
    return table->images.erase(id) > 0 || table->menus.erase(id) > 0;
  }

 private:
  struct Table {
    std::uint32_t next = 1;
    std::map<std::uint32_t, std::shared_ptr<Image>> images;
    std::map<std::uint32_t, std::shared_ptr<MenuNode>> menus;
  };
  PoisonableMutex<Table> table_;
};

// Largest image the page may make or decode: 16384 × 16384 pixels, and files up to 64 MiB.
constexpr std::int64_t kMostPixels = 16384LL * 16384LL;
constexpr std::int64_t kMostImageFileBytes = 64LL << 20;

std::string text_arg(const Json& args, std::string_view key, std::string fallback = {}) {
  if (args.is_object()) {
    auto found = args.find(key);
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return fallback;
}

std::optional<double> number_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  if (found == args.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<std::uint32_t> resource_id(const Json& args) {
  auto rid = number_arg(args, "rid");
  if (!rid || *rid < 0 || *rid > 4294967295.0 || *rid != static_cast<double>(static_cast<std::uint32_t>(*rid))) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*rid);
}

std::string invalid_resource(const Json& args) {
  auto rid = number_arg(args, "rid");
  return "Resource id " + (rid ? std::to_string(static_cast<long long>(*rid)) : std::string("(none)")) + " is invalid.";
}

// Bytes as the page sends them: Base64 text, or a list of numbers 0..255.
Result<std::string> bytes_arg(const Json& args, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) return fail(std::string(key) + " is missing");
  const Json& value = args[std::string(key)];
  if (value.is_string()) return base64_decode(value.get_ref<const std::string&>());
  if (!value.is_array()) return fail(std::string(key) + " must be Base64 text or a list of bytes");
  std::string bytes;
  bytes.reserve(value.size());
  for (const Json& b : value) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail(std::string(key) + " holds a value that is no byte");
    bytes.push_back(static_cast<char>(b.get<std::uint64_t>()));
  }
  return bytes;
}

OrderedJson to_ordered(const Json& value) { return OrderedJson::parse(value.dump()); }

// --- the window -------------------------------------------------------------------------

int scale_of(GtkWindow* window) { return window ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1; }

OrderedJson position(double x, double y) { return OrderedJson{{"x", x}, {"y", y}}; }
OrderedJson size(double width, double height) { return OrderedJson{{"width", width}, {"height", height}}; }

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
  return [read = std::move(read)](const PlatformContext& context, const Json&, Responder reply) {
    GtkWindow* window = context.window();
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

void begin_drag(const PlatformContext& context, const Json&, Responder reply) {
  GtkWindow* window = context.window();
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

// --- events -------------------------------------------------------------------------------

// The event names the channel carries: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

std::atomic<std::uint64_t> next_listener{1};

void emit_event(const PlatformContext& context, const Json& args, Responder reply, bool targeted) {
  std::string event = text_arg(args, "event");
  if (!valid_event_name(event)) {
    reply.reject(OrderedJson("Event names may hold only letters, digits, \"-\", \"/\", \":\" and \"_\"."));
    return;
  }
  bool delivered = true;
  if (targeted) {
    // A label, or {kind, label}: only this window's page listens here.
    const Json target = args.is_object() && args.contains("target") ? args["target"] : Json();
    std::string label = target.is_string() ? target.get<std::string>() : text_arg(target, "label");
    std::string kind = text_arg(target, "kind");
    delivered = kind == "Any" || kind == "App" || label == context.window_label;
  }
  if (delivered) {
    OrderedJson payload = args.is_object() && args.contains("payload") ? to_ordered(args["payload"]) : OrderedJson(nullptr);
    context.events().emit(event, payload);
  }
  reply.resolve(nullptr);
}

void listen(const PlatformContext&, const Json& args, Responder reply) {
  if (!valid_event_name(text_arg(args, "event"))) {
    reply.reject(OrderedJson("Event names may hold only letters, digits, \"-\", \"/\", \":\" and \"_\"."));
    return;
  }
  // The page's own listeners receive every event of the channel; the id lets it stop.
  reply.resolve(OrderedJson(next_listener++));
}

// --- dialogs ------------------------------------------------------------------------------

const Json& dialog_options(const Json& args) {
  static const Json none = Json::object();
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args.is_object() ? args : none;
}

std::vector<FileFilter> dialog_filters(const Json& options) {
  std::vector<FileFilter> filters;
  if (!options.contains("filters") || !options["filters"].is_array()) return filters;
  for (const Json& entry : options["filters"]) {
    FileFilter filter;
    filter.name = text_arg(entry, "name", "Files");
    if (entry.is_object() && entry.contains("extensions") && entry["extensions"].is_array()) {
      for (const Json& extension : entry["extensions"]) {
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
      }
    }
    if (!filter.extensions.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

// The dialogs wait for the writer on a thread of their own, as the commands' dialogs do.
void open_dialog(const PlatformContext& context, const Json& args, Responder reply) {
  const Json& options = dialog_options(args);
  std::string title = text_arg(options, "title", "Open");
  bool directory = options.contains("directory") && options["directory"].is_boolean() && options["directory"].get<bool>();
  bool multiple = options.contains("multiple") && options["multiple"].is_boolean() && options["multiple"].get<bool>();
  std::optional<std::string> start;
  if (std::string dir = text_arg(options, "defaultPath"); !dir.empty()) start = dir;
  std::vector<FileFilter> filters = dialog_filters(options);
  Dialogs& dialogs = context.dialogs();
  std::thread([&dialogs, title, directory, multiple, start, filters, reply] {
    std::optional<std::string> path = directory ? dialogs.pick_folder(title) : dialogs.open_file(title, start, filters);
    if (!path) {
      reply.resolve(nullptr);
    } else if (multiple) {
      reply.resolve(OrderedJson::array({*path}));
    } else {
      reply.resolve(OrderedJson(*path));
    }
  }).detach();
}

void save_dialog(const PlatformContext& context, const Json& args, Responder reply) {
  const Json& options = dialog_options(args);
  std::string title = text_arg(options, "title", "Save");
  std::string name = std::filesystem::path(text_arg(options, "defaultPath")).filename().string();
  std::vector<FileFilter> filters = dialog_filters(options);
  Dialogs& dialogs = context.dialogs();
  std::thread([&dialogs, title, name, filters, reply] {
    std::optional<std::string> path = dialogs.save_file(title, filters, name);
    reply.resolve(path ? OrderedJson(*path) : OrderedJson(nullptr));
  }).detach();
}

void message_dialog(const PlatformContext& context, const Json& args, Responder reply) {
  std::string title = text_arg(args, "title", context.product_name);
  NativeDialogs::show_message(context.window(), title, text_arg(args, "message"), [reply] { reply.resolve(nullptr); });
}

// --- the package ----------------------------------------------------------------------------

// The kind of package the program was installed from, or null when it runs unpackaged.
OrderedJson bundle_type() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return "appimage";
  if (std::filesystem::exists("/.flatpak-info")) return "flatpak";
  if (std::getenv("SNAP")) return "snap";
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.string().starts_with("/usr/")) return nullptr;
  std::string name = self.filename().string();
  if (std::filesystem::exists("/var/lib/dpkg/info/" + name + ".list")) return "deb";
  if (std::filesystem::exists("/var/lib/rpm")) return "rpm";
  return nullptr;
}

std::string shell_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// --- images -------------------------------------------------------------------------------

Resources& resources() {
  static Resources table;
  return table;
}

Result<Image> image_of_pixbuf(GdkPixbuf* decoded) {
  ObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded))
                                                                 : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!pixbuf) return fail("the image could not be converted to RGBA");
  Image image;
  image.width = gdk_pixbuf_get_width(pixbuf.get());
  image.height = gdk_pixbuf_get_height(pixbuf.get());
  int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    image.rgba.append(reinterpret_cast<const char*>(pixels + static_cast<std::ptrdiff_t>(y) * stride),
                      static_cast<std::size_t>(image.width) * 4);
  }
  return image;
}

// Decodes PNG, JPEG, ICO and the other formats the system's image loaders read.
Result<Image> decode_image(std::string_view bytes) {
  ObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer) {
                     if (static_cast<std::int64_t>(width) * height > kMostPixels) gdk_pixbuf_loader_set_size(self, 1, 1);
                   }),
                   nullptr);
  ErrorOwner error;
  bool read =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), out_param(error));
  read = read && gdk_pixbuf_loader_close(loader.get(), out_param(error));
  if (!read) {
    std::string why = error ? error->message : "unknown format";
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return fail("Could not read the image: " + why);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? image_of_pixbuf(pixbuf) : Result<Image>(fail("Could not read the image: no picture in it"));
}

// Reads a regular file without following a FIFO or a device into a wait, up to the size limit.
Result<std::string> read_image_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail("Could not open " + path + ": " + g_strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("Could not read " + path + ": not a regular file");
  }
  if (info.st_size > kMostImageFileBytes) {
    ::close(fd);
    return fail("Could not read " + path + ": larger than 64 MiB");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::string why = g_strerror(errno);
      ::close(fd);
      return fail("Could not read " + path + ": " + why);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::int64_t>(bytes.size()) > kMostImageFileBytes) {
      ::close(fd);
      return fail("Could not read " + path + ": larger than 64 MiB");
    }
  }
  ::close(fd);
  return bytes;
}

void answer_image(Result<Image> image, Responder& reply) {
  if (!image) {
    reply.reject(OrderedJson(image.error()));
    return;
  }
  reply.resolve(OrderedJson(resources().add(std::move(*image))));
}

void new_image(const PlatformContext&, const Json& args, Responder reply) {
  auto rgba = bytes_arg(args, "rgba");
  auto width = number_arg(args, "width"), height = number_arg(args, "height");
  if (!rgba) {
    reply.reject(OrderedJson("Could not make the image: " + rgba.error()));
    return;
  }
  if (!width || !height || *width < 1 || *height < 1 || *width * *height > static_cast<double>(kMostPixels) ||
      *width != static_cast<double>(static_cast<int>(*width)) || *height != static_cast<double>(static_cast<int>(*height))) {
    reply.reject(OrderedJson("Could not make the image: width and height must be whole numbers above 0"));
    return;
  }
  Image image{static_cast<int>(*width), static_cast<int>(*height), std::move(*rgba)};
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    reply.reject(OrderedJson("Could not make the image: the RGBA data does not hold width × height × 4 bytes"));
    return;
  }
  answer_image(std::move(image), reply);
}

void image_from_bytes(const PlatformContext&, const Json& args, Responder reply) {
  auto bytes = bytes_arg(args, "bytes");
  if (!bytes) {
    reply.reject(OrderedJson("Could not read the image: " + bytes.error()));
    return;
  }
  answer_image(decode_image(*bytes), reply);
}

void image_from_path(const PlatformContext&, const Json& args, Responder reply) {
  std::string path = text_arg(args, "path");
  if (path.empty() || !std::filesystem::path(path).is_absolute()) {
    reply.reject(OrderedJson("Could not read the image: the path must be absolute"));
    return;
  }
  auto bytes = read_image_file(path);
  if (!bytes) {
    reply.reject(OrderedJson(bytes.error()));
    return;
  }
  answer_image(decode_image(*bytes), reply);
}

Operation on_image(std::function<OrderedJson(const Image&)> read) {
  return [read = std::move(read)](const PlatformContext&, const Json& args, Responder reply) {
    auto id = resource_id(args);
    auto image = id ? resources().image(*id) : nullptr;
    if (!image) {
      reply.reject(OrderedJson(invalid_resource(args)));
      return;
    }
    reply.resolve(read(*image));
  };
}

void close_resource(const PlatformContext&, const Json& args, Responder reply) {
  auto id = resource_id(args);
  if (!id || !resources().close(*id)) {
    reply.reject(OrderedJson(invalid_resource(args)));
    return;
  }
  reply.resolve(nullptr);
}

// --- the web view ---------------------------------------------------------------------------

Operation on_view(std::function<OrderedJson(WebKitWebView*, int scale)> read) {
  return [read = std::move(read)](const PlatformContext& context, const Json&, Responder reply) {
    WebKitWebView* view = context.view();
    if (!view) {
      reply.reject(OrderedJson("The web view is gone."));
      return;
    }
    reply.resolve(read(view, scale_of(context.window())));
  };
}

void toggle_devtools(const PlatformContext& context, const Json&, Responder reply) {
  WebKitWebView* view = context.view();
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

// --- paths ----------------------------------------------------------------------------------

std::vector<std::string> path_parts(const Json& args) {
  std::vector<std::string> parts;
  if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
    for (const Json& part : args["paths"]) {
      if (part.is_string()) parts.push_back(part.get<std::string>());
    }
  }
  return parts;
}

void answer_text(Result<std::string> text, Responder& reply) {
  if (text) {
    reply.resolve(OrderedJson(*text));
  } else {
    reply.reject(OrderedJson(text.error()));
  }
}

// --- the table ------------------------------------------------------------------------------

struct Entry {
  std::string_view name;
  // Set for an operation that runs; else `refusal` says why it cannot exist here.
  Operation run;
  std::string_view refusal;
};

Entry does(std::string_view name, Operation run) { return Entry{name, std::move(run), {}}; }
Entry cannot(std::string_view name, std::string_view why) { return Entry{name, nullptr, why}; }

// --- menus ----------------------------------------------------------------------------------

// The predefined items a page menu may hold: the separator and the web view's editing commands.
// Items that close, hide or resize the window are left out: the window changes only through the
// program's own commands, and closes only through its quit flow.
struct Predefined {
  std::string_view name;
  std::string_view text;
  const char* command;  // a WebKit editing command, or null for the separator
};
constexpr Predefined kPredefined[] = {
    {"Separator", "", nullptr},
    {"Undo", "Undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"Redo", "Redo", WEBKIT_EDITING_COMMAND_REDO},
    {"Cut", "Cut", WEBKIT_EDITING_COMMAND_CUT},
    {"Copy", "Copy", WEBKIT_EDITING_COMMAND_COPY},
    {"Paste", "Paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"SelectAll", "Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

const Predefined* predefined_named(std::string_view name) {
  for (const Predefined& item : kPredefined) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

bool holds_items(const MenuNode& node) { return node.kind == "Menu" || node.kind == "Submenu"; }

// Whether `inner` is `outer` or lies somewhere inside it (adding it would make a loop).
bool contains(std::uint32_t outer, std::uint32_t inner, int depth = 0) {
  if (outer == inner) return true;
  auto node = resources().menu(outer);
  if (!node || depth > 64) return depth > 64;
  for (std::uint32_t item : node->items) {
    if (contains(item, inner, depth + 1)) return true;
  }
  return false;
}

Result<std::uint32_t> make_menu_node(std::string kind, const Json& options, int depth = 0);

// An item as the page names it: [rid, kind] of one it made, or the options of a new one.
Result<std::uint32_t> menu_item_arg(const Json& item, int depth) {
  if (item.is_array() && item.size() == 2 && item[0].is_number_unsigned()) {
    auto id = static_cast<std::uint32_t>(item[0].get<std::uint64_t>());
    if (!resources().menu(id) || (item[1].is_string() && resources().menu(id)->kind != item[1].get<std::string>())) {
      return fail("Resource id " + std::to_string(id) + " is invalid.");
    }
    return id;
  }
  if (!item.is_object()) return fail(std::string("A menu item is [rid, kind] or the options of a new item."));
  std::string kind = item.contains("items")     ? "Submenu"
                     : item.contains("checked") ? "Check"
                     : item.contains("icon")    ? "Icon"
                     : item.contains("item")    ? "Predefined"
                                                : "MenuItem";
  return make_menu_node(kind, item, depth + 1);
}

Result<std::vector<std::uint32_t>> menu_items_arg(const Json& items, int depth) {
  std::vector<std::uint32_t> ids;
  if (items.is_null()) return ids;
  if (!items.is_array()) return fail(std::string("The items of a menu are a list."));
  for (const Json& item : items) {
    ids.push_back(TRY(menu_item_arg(item, depth)));
  }
  return ids;
}

Result<std::uint32_t> make_menu_node(std::string kind, const Json& options, int depth) {
  static const std::set<std::string, std::less<>> kKinds = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};
  if (!kKinds.contains(kind)) return fail("Unknown menu item kind: " + kind);
  if (depth > 16) return fail(std::string("Menus may nest 16 deep at most."));
  MenuNode node;
  node.kind = kind;
  node.id = text_arg(options, "id");
  node.text = text_arg(options, "text");
  if (options.is_object()) {
    if (options.contains("enabled") && options["enabled"].is_boolean()) node.enabled = options["enabled"].get<bool>();
    if (options.contains("checked") && options["checked"].is_boolean()) node.checked = options["checked"].get<bool>();
    if (options.contains("accelerator") && options["accelerator"].is_string()) {
      node.accelerator = options["accelerator"].get<std::string>();
    }
    if (options.contains("icon") && !options["icon"].is_null()) {
      auto icon = resource_id({{"rid", options["icon"]}});
      if (!icon || !resources().image(*icon)) return fail(std::string("The icon of a menu item is an image resource id."));
      node.icon = *icon;
    }
  }
  if (kind == "Predefined") {
    const Json& item = options.is_object() && options.contains("item") ? options["item"] : Json();
    std::string name = item.is_string() ? item.get<std::string>() : item.is_object() && !item.empty() ? item.begin().key() : "";
    const Predefined* known = predefined_named(name);
    if (!known) {
      return fail("The predefined menu item " + (name.empty() ? std::string("(none)") : name) +
                  " is not available: a page menu offers the separator and the editing commands only.");
    }
    node.predefined = known->name;
    if (node.text.empty()) node.text = known->text;
  }
  if (holds_items(node)) {
    node.items =
        TRY(menu_items_arg(options.is_object() && options.contains("items") ? options["items"] : Json(), depth));
  }
  return resources().add(std::move(node));
}

OrderedJson menu_entry(std::uint32_t rid) {
  auto node = resources().menu(rid);
  return node ? OrderedJson::array({rid, node->id, node->kind}) : OrderedJson(nullptr);
}

// Runs `act` on the menu entry the arguments name, or answers that the id is invalid.
Operation on_menu(std::function<void(MenuNode&, std::uint32_t rid, const Json& args, Responder&)> act) {
  return [act = std::move(act)](const PlatformContext&, const Json& args, Responder reply) {
    auto rid = resource_id(args);
    auto node = rid ? resources().menu(*rid) : nullptr;
    if (!node || (args.contains("kind") && args["kind"].is_string() && args["kind"].get<std::string>() != node->kind)) {
      reply.reject(OrderedJson(invalid_resource(args)));
      return;
    }
    act(*node, *rid, args, reply);
  };
}

// The same, for entries that hold items (menus and submenus).
Operation on_menu_items(std::function<void(MenuNode&, std::uint32_t rid, const Json& args, Responder&)> act) {
  return on_menu([act = std::move(act)](MenuNode& node, std::uint32_t rid, const Json& args, Responder& reply) {
    if (!holds_items(node)) {
      reply.reject(OrderedJson("A " + node.kind + " holds no items."));
      return;
    }
    act(node, rid, args, reply);
  });
}

// Adds the argument's items at `position` (the end when none), refusing any that would loop.
void add_menu_items(MenuNode& node, std::uint32_t rid, const Json& args, Responder& reply, std::optional<std::size_t> position) {
  auto items = menu_items_arg(args.contains("items") ? args["items"] : Json(), 0);
  if (!items) {
    reply.reject(OrderedJson(items.error()));
    return;
  }
  for (std::uint32_t item : *items) {
    if (contains(item, rid)) {
      reply.reject(OrderedJson(std::string("A menu cannot hold itself.")));
      return;
    }
  }
  std::size_t at = position.value_or(node.items.size());
  if (at > node.items.size()) {
    reply.reject(OrderedJson("Position " + std::to_string(at) + " is past the menu's " + std::to_string(node.items.size()) +
                             " items."));
    return;
  }
  node.items.insert(node.items.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
  reply.resolve(nullptr);
}

std::optional<std::size_t> position_arg(const Json& args) {
  auto at = number_arg(args, "position");
  if (!at || *at < 0 || *at != static_cast<double>(static_cast<std::size_t>(*at))) return std::nullopt;
  return static_cast<std::size_t>(*at);
}

// Builds the GTK menu of an entry; activating an item tells the page with the event "menu-event"
// (payload: the item's id); the editing commands act on the web view themselves.
GtkWidget* build_gtk_menu(const PlatformContext& context, const MenuNode& menu, int depth = 0) {
  GtkWidget* shell = gtk_menu_new();
  for (std::uint32_t rid : menu.items) {
    auto node = resources().menu(rid);
    if (!node || depth > 16) continue;
    GtkWidget* item = nullptr;
    if (node->kind == "Predefined" && node->predefined == "Separator") {
      item = gtk_separator_menu_item_new();
    } else if (node->kind == "Check") {
      item = gtk_check_menu_item_new_with_label(node->text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
    } else {
      item = gtk_menu_item_new_with_label(node->text.c_str());
    }
    gtk_widget_set_sensitive(item, node->enabled);
    if (node->kind == "Submenu") {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_gtk_menu(context, *node, depth + 1));
    } else if (node->kind != "Predefined" || node->predefined != "Separator") {
      struct Target {
        std::shared_ptr<const PlatformContext> context;
        std::uint32_t rid;
      };
      auto* target = new Target{std::make_shared<const PlatformContext>(context), rid};
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* target = static_cast<Target*>(data);
            auto node = resources().menu(target->rid);
            if (!node) return;
            if (node->kind == "Predefined") {
              const Predefined* known = predefined_named(node->predefined);
              if (WebKitWebView* view = target->context->view(); view && known && known->command) {
                webkit_web_view_execute_editing_command(view, known->command);
              }
              return;
            }
            if (node->kind == "Check") node->checked = !node->checked;
            target->context->events().emit("menu-event", OrderedJson{{"id", node->id}});
          }),
          target, +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  gtk_widget_show_all(shell);
  return shell;
}

void popup_menu(const PlatformContext& context, const Json& args, Responder reply) {
  auto rid = resource_id(args);
  auto node = rid ? resources().menu(*rid) : nullptr;
  WebKitWebView* view = context.view();
  if (!node || !holds_items(*node)) {
    reply.reject(OrderedJson(invalid_resource(args)));
    return;
  }
  if (!view || !gtk_widget_get_window(GTK_WIDGET(view))) {
    reply.reject(OrderedJson("The web view is gone."));
    return;
  }
  GtkWidget* menu = build_gtk_menu(context, *node);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
  // Gone once closed; an item's activation comes after the close, so the menu goes a moment later.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* self, gpointer) {
                     g_idle_add(+[](gpointer widget) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(widget));
                       return G_SOURCE_REMOVE;
                     }, self);
                   }),
                   nullptr);
  // At the point asked for (physical pixels are divided by the scale, logical ones taken as they
  // are), else where the pointer is over the view.
  GdkWindow* over = gtk_widget_get_window(GTK_WIDGET(view));
  const Json at = args.contains("at") ? args["at"] : Json();
  const Json& point = at.is_object() && at.size() == 1 && at.begin()->is_object() ? *at.begin() : at;
  auto x = number_arg(point, "x"), y = number_arg(point, "y");
  GdkRectangle rect{0, 0, 1, 1};
  if (x && y) {
    double scale = at.is_object() && at.contains("Physical") ? scale_of(context.window()) : 1;
    rect.x = static_cast<int>(*x / scale);
    rect.y = static_cast<int>(*y / scale);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(over));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_window_get_device_position(over, pointer, &rect.x, &rect.y, nullptr);
    }
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu), over, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  reply.resolve(nullptr);
}

void new_menu(const PlatformContext&, const Json& args, Responder reply) {
  auto rid = make_menu_node(text_arg(args, "kind"), args.contains("options") ? args["options"] : Json::object());
  if (!rid) {
    reply.reject(OrderedJson(rid.error()));
    return;
  }
  reply.resolve(OrderedJson::array({*rid, resources().menu(*rid)->id}));
}

void default_menu(const PlatformContext&, const Json&, Responder reply) {
  Json edit = {{"text", "Edit"}, {"items", Json::array()}};
  for (std::string_view name : {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}) {
    edit["items"].push_back({{"item", name}});
  }
  auto rid = make_menu_node("Menu", {{"items", Json::array({edit})}});
  if (!rid) {
    reply.reject(OrderedJson(rid.error()));
    return;
  }
  reply.resolve(OrderedJson::array({*rid, resources().menu(*rid)->id}));
}

std::vector<Entry> menu_entries() {
  return {
      does("plugin:menu|new", new_menu),
      does("plugin:menu|create_default", default_menu),
      does("plugin:menu|append", on_menu_items([](MenuNode& node, std::uint32_t rid, const Json& args, Responder& reply) {
             add_menu_items(node, rid, args, reply, std::nullopt);
           })),
      does("plugin:menu|prepend", on_menu_items([](MenuNode& node, std::uint32_t rid, const Json& args, Responder& reply) {
             add_menu_items(node, rid, args, reply, 0);
           })),
      does("plugin:menu|insert", on_menu_items([](MenuNode& node, std::uint32_t rid, const Json& args, Responder& reply) {
             auto at = position_arg(args);
             if (!at) {
               reply.reject(OrderedJson(std::string("plugin:menu|insert needs a whole-number position")));
               return;
             }
             add_menu_items(node, rid, args, reply, at);
           })),
      does("plugin:menu|remove", on_menu_items([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             auto item = menu_item_arg(args.contains("item") ? args["item"] : Json(), 0);
             auto found = item ? std::find(node.items.begin(), node.items.end(), *item) : node.items.end();
             if (found == node.items.end()) {
               reply.reject(OrderedJson(std::string("The item is not in this menu.")));
               return;
             }
             node.items.erase(found);
             reply.resolve(nullptr);
           })),
      does("plugin:menu|remove_at", on_menu_items([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             auto at = position_arg(args);
             if (!at || *at >= node.items.size()) {
               reply.resolve(nullptr);
               return;
             }
             std::uint32_t removed = node.items[*at];
             node.items.erase(node.items.begin() + static_cast<std::ptrdiff_t>(*at));
             reply.resolve(menu_entry(removed));
           })),
      does("plugin:menu|items", on_menu_items([](MenuNode& node, std::uint32_t, const Json&, Responder& reply) {
             OrderedJson all = OrderedJson::array();
             for (std::uint32_t item : node.items) all.push_back(menu_entry(item));
             reply.resolve(all);
           })),
      does("plugin:menu|get", on_menu_items([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             std::string id = text_arg(args, "id");
             for (std::uint32_t item : node.items) {
               if (auto child = resources().menu(item); child && child->id == id) {
                 reply.resolve(menu_entry(item));
                 return;
               }
             }
             reply.resolve(nullptr);
           })),
      does("plugin:menu|popup", popup_menu),
      cannot("plugin:menu|set_as_app_menu", "an application menu exists only on macOS"),
      cannot("plugin:menu|set_as_window_menu",
             "the window is frameless and the page draws its own title bar, so a native menu bar would sit outside it"),
      does("plugin:menu|text", on_menu([](MenuNode& node, std::uint32_t, const Json&, Responder& reply) {
             reply.resolve(OrderedJson(node.text));
           })),
      does("plugin:menu|set_text", on_menu([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             node.text = text_arg(args, "text");
             reply.resolve(nullptr);
           })),
      does("plugin:menu|is_enabled", on_menu([](MenuNode& node, std::uint32_t, const Json&, Responder& reply) {
             reply.resolve(OrderedJson(node.enabled));
           })),
      does("plugin:menu|set_enabled", on_menu([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             node.enabled = !args.contains("enabled") || !args["enabled"].is_boolean() || args["enabled"].get<bool>();
             reply.resolve(nullptr);
           })),
      does("plugin:menu|set_accelerator", on_menu([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             std::string accelerator = text_arg(args, "accelerator");
             node.accelerator = accelerator.empty() ? std::nullopt : std::optional<std::string>(accelerator);
             reply.resolve(nullptr);
           })),
      does("plugin:menu|is_checked", on_menu([](MenuNode& node, std::uint32_t, const Json&, Responder& reply) {
             if (node.kind != "Check") {
               reply.reject(OrderedJson("A " + node.kind + " has no check mark."));
               return;
             }
             reply.resolve(OrderedJson(node.checked));
           })),
      does("plugin:menu|set_checked", on_menu([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             if (node.kind != "Check") {
               reply.reject(OrderedJson("A " + node.kind + " has no check mark."));
               return;
             }
             node.checked = args.contains("checked") && args["checked"].is_boolean() && args["checked"].get<bool>();
             reply.resolve(nullptr);
           })),
      does("plugin:menu|set_icon", on_menu([](MenuNode& node, std::uint32_t, const Json& args, Responder& reply) {
             if (!args.contains("icon") || args["icon"].is_null()) {
               node.icon.reset();
               reply.resolve(nullptr);
               return;
             }
             auto icon = resource_id({{"rid", args["icon"]}});
             if (!icon || !resources().image(*icon)) {
               reply.reject(OrderedJson(std::string("The icon of a menu item is an image resource id.")));
               return;
             }
             node.icon = *icon;
             reply.resolve(nullptr);
           })),
  };
}

Operation answer(OrderedJson value) {
  return [value = std::move(value)](const PlatformContext&, const Json&, Responder reply) { reply.resolve(value); };
}

Operation from_context(std::function<OrderedJson(const PlatformContext&)> read) {
  return [read = std::move(read)](const PlatformContext& context, const Json&, Responder reply) {
    reply.resolve(read(context));
  };
}

const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> list = {
        // The window: dragging, the drag area's double click and read-only queries.
        does("plugin:window|start_dragging", begin_drag),
        does("plugin:window|internal_toggle_maximize",
             [](const PlatformContext& context, const Json&, Responder reply) {
               if (GtkWindow* window = context.window()) {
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
             [](const PlatformContext& context, const Json& args, Responder reply) {
               GtkWindow* window = context.window();
               auto x = number_arg(args, "x"), y = number_arg(args, "y");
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
        // Native dialogs.
        does("plugin:dialog|message", message_dialog),
        does("plugin:dialog|open", open_dialog),
        does("plugin:dialog|save", save_dialog),
        // Events.
        does("plugin:event|emit", [](const PlatformContext& c, const Json& a, Responder r) { emit_event(c, a, std::move(r), false); }),
        does("plugin:event|emit_to", [](const PlatformContext& c, const Json& a, Responder r) { emit_event(c, a, std::move(r), true); }),
        does("plugin:event|listen", listen),
        does("plugin:event|unlisten", answer(nullptr)),
        // The application.
        does("plugin:app|version", from_context([](const PlatformContext& context) { return OrderedJson(context.version); })),
        does("plugin:app|name", from_context([](const PlatformContext& context) { return OrderedJson(context.product_name); })),
        does("plugin:app|identifier", from_context([](const PlatformContext& context) { return OrderedJson(context.identifier); })),
        does("plugin:app|shell_version", from_context([](const PlatformContext&) { return OrderedJson(shell_version()); })),
        does("plugin:app|bundle_type", from_context([](const PlatformContext&) { return bundle_type(); })),
        // The desktop sends the application no events of its own (no back button, no reopen),
        // so a listener is kept by its id and never called.
        does("plugin:app|register_listener", [](const PlatformContext&, const Json&, Responder reply) { reply.resolve(OrderedJson(next_listener++)); }),
        does("plugin:app|remove_listener", answer(nullptr)),
        does("plugin:app|supports_multiple_windows", answer(true)),
        // The web view.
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
        // Paths.
        does("plugin:path|resolve_directory",
             [](const PlatformContext& context, const Json& args, Responder reply) {
               auto base = platform_paths::base_directory(args.is_object() && args.contains("directory") ? args["directory"] : Json(),
                                                          context.identifier);
               if (!base) {
                 reply.reject(OrderedJson(base.error()));
                 return;
               }
               std::string more = text_arg(args, "path");
               answer_text(more.empty() ? base->string() : platform_paths::join({base->string(), more}), reply);
             }),
        does("plugin:path|resolve", [](const PlatformContext&, const Json& args, Responder reply) {
               reply.resolve(OrderedJson(platform_paths::resolve(path_parts(args))));
             }),
        does("plugin:path|normalize", [](const PlatformContext&, const Json& args, Responder reply) {
               reply.resolve(OrderedJson(platform_paths::normalize(text_arg(args, "path"))));
             }),
        does("plugin:path|join", [](const PlatformContext&, const Json& args, Responder reply) {
               reply.resolve(OrderedJson(platform_paths::join(path_parts(args))));
             }),
        does("plugin:path|dirname", [](const PlatformContext&, const Json& args, Responder reply) {
               answer_text(platform_paths::dirname(text_arg(args, "path")), reply);
             }),
        does("plugin:path|extname", [](const PlatformContext&, const Json& args, Responder reply) {
               answer_text(platform_paths::extname(text_arg(args, "path")), reply);
             }),
        does("plugin:path|basename", [](const PlatformContext&, const Json& args, Responder reply) {
               std::optional<std::string> ext;
               if (args.is_object() && args.contains("ext") && args["ext"].is_string()) ext = args["ext"].get<std::string>();
               answer_text(platform_paths::basename(text_arg(args, "path"), ext), reply);
             }),
        does("plugin:path|is_absolute", [](const PlatformContext&, const Json& args, Responder reply) {
               reply.resolve(OrderedJson(std::filesystem::path(text_arg(args, "path")).is_absolute()));
             }),
        // Images, held as resources.
        does("plugin:image|new", new_image),
        does("plugin:image|from_bytes", image_from_bytes),
        does("plugin:image|from_path", image_from_path),
        does("plugin:image|rgba", on_image([](const Image& image) { return OrderedJson(base64_encode(image.rgba)); })),
        does("plugin:image|size", on_image([](const Image& image) { return size(image.width, image.height); })),
    };
    for (Entry& entry : menu_entries()) list.push_back(std::move(entry));
    // The page cannot create a tray icon (that operation is not permitted) and the program shows
    // none, so there is never one to find, and every setter names a tray that does not exist.
    list.push_back(does("plugin:tray|get_by_id", answer(nullptr)));
    list.push_back(does("plugin:tray|remove_by_id", answer(false)));
    for (std::string_view tray : {"plugin:tray|set_icon", "plugin:tray|set_menu", "plugin:tray|set_tooltip",
                                  "plugin:tray|set_title", "plugin:tray|set_visible", "plugin:tray|set_temp_dir_path"}) {
      list.push_back(does(tray, [](const PlatformContext&, const Json& args, Responder reply) {
        reply.reject(OrderedJson(invalid_resource(args)));
      }));
    }
    list.push_back(does("plugin:resources|close", close_resource));
    return list;
  }();
  return entries;
}

}  // namespace

std::string unavailable_operation(std::string_view operation, std::string_view reason) {
  std::string text(operation);
  text.append(" is not available on this desktop: ").append(reason).append(".");
  return text;
}

std::vector<std::string_view> platform_operation_names() {
  std::vector<std::string_view> names;
  for (const Entry& entry : table()) names.push_back(entry.name);
  return names;
}

void offer_platform_operations(PageBridge& bridge, PlatformContext context) {
  auto shared = std::make_shared<const PlatformContext>(std::move(context));
  for (const Entry& entry : table()) {
    if (entry.run) {
      bridge.offer(std::string(entry.name), [shared, run = entry.run](const Json& args, Responder reply) {
        run(*shared, args, std::move(reply));
      });
    } else {
      bridge.offer(std::string(entry.name), [text = unavailable_operation(entry.name, entry.refusal)](const Json&, Responder reply) {
        reply.reject(OrderedJson(text));
      });
    }
  }
}

namespace platform_paths {

namespace fs = std::filesystem;

Result<fs::path> base_directory(const Json& directory, std::string_view identifier) {
  // The base folders by number, as the page's path API counts them, and by name.
  static constexpr std::string_view kNames[] = {
      "",        "Audio",   "Cache",   "Config",      "Data",     "LocalData", "Document", "Download",
      "Picture", "Public",  "Video",   "Resource",    "Temp",     "AppConfig", "AppData",  "AppLocalData",
      "AppCache", "AppLog", "Desktop", "Executable",  "Font",     "Home",      "Runtime",  "Template",
  };
  std::string_view name;
  if (directory.is_number_unsigned() && directory.get<std::uint64_t>() >= 1 &&
      directory.get<std::uint64_t>() < std::size(kNames)) {
    name = kNames[directory.get<std::uint64_t>()];
  } else if (directory.is_string()) {
    for (std::string_view known : kNames) {
      if (!known.empty() && known == directory.get_ref<const std::string&>()) name = known;
    }
  }
  if (name.empty()) return fail("Unknown base folder: " + directory.dump());
  auto special = [&](GUserDirectory which) -> Result<fs::path> {
    const char* dir = g_get_user_special_dir(which);
    if (!dir) return fail("The " + std::string(name) + " folder is not set for this user.");
    return fs::path(dir);
  };
  // Read at each call, as the program finds its own data folder (GLib keeps its first answer).
  const fs::path home = TRY(PathResolver().home_dir());
  auto xdg = [&](const char* variable, fs::path fallback) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? fs::path(value) : home / fallback;
  };
  const fs::path data = xdg("XDG_DATA_HOME", ".local/share"), config = xdg("XDG_CONFIG_HOME", ".config"),
                 cache = xdg("XDG_CACHE_HOME", ".cache");
  const fs::path app(identifier);
  if (name == "Audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "Cache") return cache;
  if (name == "Config") return config;
  if (name == "Data" || name == "LocalData") return data;
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "Public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "Video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "Template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "Resource") {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("The program's own folder cannot be found: " + error.message());
    return self.parent_path();
  }
  if (name == "Temp") return fs::path(g_get_tmp_dir());
  if (name == "AppConfig") return config / app;
  if (name == "AppData" || name == "AppLocalData") return data / app;
  if (name == "AppCache") return cache / app;
  if (name == "AppLog") return data / app / "logs";
  if (name == "Executable") {
    if (const char* bin = std::getenv("XDG_BIN_HOME"); bin && *bin) return fs::path(bin);
    return home / ".local/bin";
  }
  if (name == "Font") return data / "fonts";
  if (name == "Home") return home;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return fs::path(runtime);
  return fail("The Runtime folder is not set for this user (XDG_RUNTIME_DIR is empty).");
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

std::string join(const std::vector<std::string>& parts) {
  fs::path joined;
  for (const std::string& part : parts) {
    if (!part.empty()) joined /= part;
  }
  return normalize(joined.string());
}

std::string resolve(const std::vector<std::string>& parts) {
  std::error_code error;
  fs::path here = fs::current_path(error);
  std::vector<std::string> all = {error ? std::string("/") : here.string()};
  all.insert(all.end(), parts.begin(), parts.end());
  return join(all);
}

Result<std::string> dirname(std::string_view path) {
  fs::path parent = fs::path(normalize(path)).parent_path();
  if (parent.empty()) return fail("The path " + std::string(path) + " has no parent folder.");
  return parent.string();
}

Result<std::string> extname(std::string_view path) {
  std::string ext = fs::path(normalize(path)).extension().string();
  if (ext.size() < 2) return fail("The path " + std::string(path) + " has no extension.");
  return ext.substr(1);
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string name = fs::path(normalize(path)).filename().string();
  if (name.empty() || name == "." || name == "..") return fail("The path " + std::string(path) + " has no file name.");
  if (ext) {
    std::string suffix(*ext);
    if (!suffix.empty() && suffix.front() != '.') suffix.insert(suffix.begin(), '.');
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace platform_paths

}  // namespace sorvane::shell
