// Menus the page builds from items, and pops up over the web view.
#include <algorithm>
#include <memory>
#include <set>

#include "shell/platform_operations/operation.h"
#include "shell/platform_operations/resources.h"

namespace sorvane::shell::platform {
namespace {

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
bool contains(Resources& resources, std::uint32_t outer, std::uint32_t inner, int depth = 0) {
  if (outer == inner) return true;
  auto node = resources.menu(outer);
  if (!node || depth > 64) return depth > 64;
  for (std::uint32_t item : node->items) {
    if (contains(resources, item, inner, depth + 1)) return true;
  }
  return false;
}

Result<std::uint32_t> make_menu_node(Resources& resources, std::string kind, const Json& options, int depth = 0);

// An item as the page names it: [rid, kind] of one it made, or the options of a new one.
Result<std::uint32_t> menu_item_arg(Resources& resources, const Json& item, int depth) {
  if (item.is_array() && item.size() == 2 && item[0].is_number_unsigned()) {
    auto id = static_cast<std::uint32_t>(item[0].get<std::uint64_t>());
    if (!resources.menu(id) || (item[1].is_string() && resources.menu(id)->kind != item[1].get<std::string>())) {
      return fail("Resource id " + std::to_string(id) + " is invalid.");
    }
    return id;
  }
  if (!item.is_object()) return fail(std::string("A menu item is [rid, kind] or the options of a new item."));
  JsonRecord options = JsonRecord::options(item);
  std::string kind = options.find("items")     ? "Submenu"
                     : options.find("checked") ? "Check"
                     : options.find("icon")    ? "Icon"
                     : options.find("item")    ? "Predefined"
                                               : "MenuItem";
  return make_menu_node(resources, kind, item, depth + 1);
}

Result<std::vector<std::uint32_t>> menu_items_arg(Resources& resources, const Json& items, int depth) {
  std::vector<std::uint32_t> ids;
  if (items.is_null()) return ids;
  if (!items.is_array()) return fail(std::string("The items of a menu are a list."));
  for (const Json& item : items) {
    ids.push_back(TRY(menu_item_arg(resources, item, depth)));
  }
  return ids;
}

// The items under "items"; none when there are none.
Result<std::vector<std::uint32_t>> menu_items_under(Resources& resources, const JsonRecord& args, int depth) {
  const Json* items = args.find("items");
  return menu_items_arg(resources, items ? *items : Json(), depth);
}

Result<std::uint32_t> make_menu_node(Resources& resources, std::string kind, const Json& value, int depth) {
  static const std::set<std::string, std::less<>> kKinds = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};
  if (!kKinds.contains(kind)) return fail("Unknown menu item kind: " + kind);
  if (depth > 16) return fail(std::string("Menus may nest 16 deep at most."));
  JsonRecord options = JsonRecord::options(value);
  MenuNode node;
  node.kind = kind;
  node.id = options.text_if("id").value_or("");
  node.text = options.text_if("text").value_or("");
  if (auto enabled = options.flag_if("enabled")) node.enabled = *enabled;
  if (auto checked = options.flag_if("checked")) node.checked = *checked;
  node.accelerator = options.text_if("accelerator");
  if (options.optional_field("icon")) {
    auto icon = resource_id_of(options.number_if("icon"));
    if (!icon || !resources.image(*icon)) return fail(std::string("The icon of a menu item is an image resource id."));
    node.icon = *icon;
  }
  if (kind == "Predefined") {
    const Json* item = options.find("item");
    std::string name = !item                               ? ""
                       : item->is_string()                 ? item->get<std::string>()
                       : item->is_object() && !item->empty() ? item->begin().key()
                                                             : "";
    const Predefined* known = predefined_named(name);
    if (!known) {
      return fail("The predefined menu item " + (name.empty() ? std::string("(none)") : name) +
                  " is not available: a page menu offers the separator and the editing commands only.");
    }
    node.predefined = known->name;
    if (node.text.empty()) node.text = known->text;
  }
  if (holds_items(node)) node.items = TRY(menu_items_under(resources, options, depth));
  return resources.add(std::move(node));
}

OrderedJson menu_entry(Resources& resources, std::uint32_t rid) {
  auto node = resources.menu(rid);
  return node ? OrderedJson::array({rid, node->id, node->kind}) : OrderedJson(nullptr);
}

using MenuAction = std::function<void(Resources&, MenuNode&, std::uint32_t rid, const JsonRecord& args, Responder&)>;

// Runs `act` on the menu entry the arguments name, or answers that the id is invalid.
Operation on_menu(MenuAction act) {
  return [act = std::move(act)](PlatformOperations& platform, const JsonRecord& args, Responder reply) {
    Resources& resources = platform.resources();
    auto rid = resource_id(args);
    auto node = rid ? resources.menu(*rid) : nullptr;
    auto kind = args.text_if("kind");
    if (!node || (kind && *kind != node->kind)) {
      reply.reject(OrderedJson(invalid_resource(args)));
      return;
    }
    act(resources, *node, *rid, args, reply);
  };
}

// The same, for entries that hold items (menus and submenus).
Operation on_menu_items(MenuAction act) {
  return on_menu([act = std::move(act)](Resources& resources, MenuNode& node, std::uint32_t rid, const JsonRecord& args,
                                        Responder& reply) {
    if (!holds_items(node)) {
      reply.reject(OrderedJson("A " + node.kind + " holds no items."));
      return;
    }
    act(resources, node, rid, args, reply);
  });
}

// Adds the argument's items at `position` (the end when none), refusing any that would loop.
void add_menu_items(Resources& resources, MenuNode& node, std::uint32_t rid, const JsonRecord& args, Responder& reply,
                    std::optional<std::size_t> position) {
  auto items = menu_items_under(resources, args, 0);
  if (!items) {
    reply.reject(OrderedJson(items.error()));
    return;
  }
  for (std::uint32_t item : *items) {
    if (contains(resources, item, rid)) {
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

std::optional<std::size_t> position_arg(const JsonRecord& args) {
  auto at = args.number_if("position");
  if (!at || *at < 0 || *at != static_cast<double>(static_cast<std::size_t>(*at))) return std::nullopt;
  return static_cast<std::size_t>(*at);
}

// Builds the GTK menu of an entry; activating an item tells the page with the event "menu-event"
// (payload: the item's id); the editing commands act on the web view themselves. Each item keeps
// its owner, which the menu may outlast.
GtkWidget* build_gtk_menu(const std::shared_ptr<PlatformOperations>& platform, const MenuNode& menu, int depth = 0) {
  GtkWidget* shell = gtk_menu_new();
  for (std::uint32_t rid : menu.items) {
    auto node = platform->resources().menu(rid);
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
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_gtk_menu(platform, *node, depth + 1));
    } else if (node->kind != "Predefined" || node->predefined != "Separator") {
      struct Target {
        std::shared_ptr<PlatformOperations> platform;
        std::uint32_t rid;
      };
      auto* target = new Target{platform, rid};
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* target = static_cast<Target*>(data);
            auto node = target->platform->resources().menu(target->rid);
            if (!node) return;
            const PlatformContext& context = target->platform->context();
            if (node->kind == "Predefined") {
              const Predefined* known = predefined_named(node->predefined);
              if (WebKitWebView* view = context.view(); view && known && known->command) {
                webkit_web_view_execute_editing_command(view, known->command);
              }
              return;
            }
            if (node->kind == "Check") node->checked = !node->checked;
            context.events().emit("menu-event", OrderedJson{{"id", node->id}});
          }),
          target, +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  gtk_widget_show_all(shell);
  return shell;
}

void popup_menu(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  const PlatformContext& context = platform.context();
  auto rid = resource_id(args);
  auto node = rid ? platform.resources().menu(*rid) : nullptr;
  WebKitWebView* view = context.view();
  if (!node || !holds_items(*node)) {
    reply.reject(OrderedJson(invalid_resource(args)));
    return;
  }
  if (!view || !gtk_widget_get_window(GTK_WIDGET(view))) {
    reply.reject(OrderedJson("The web view is gone."));
    return;
  }
  GtkWidget* menu = build_gtk_menu(platform.shared_from_this(), *node);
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
  const Json* given = args.find("at");
  const Json at = given ? *given : Json();
  const Json& point = at.is_object() && at.size() == 1 && at.begin()->is_object() ? *at.begin() : at;
  JsonRecord place = JsonRecord::options(point);
  auto x = place.number_if("x"), y = place.number_if("y");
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

void answer_new_menu(Resources& resources, Result<std::uint32_t> rid, Responder& reply) {
  if (!rid) {
    reply.reject(OrderedJson(rid.error()));
    return;
  }
  reply.resolve(OrderedJson::array({*rid, resources.menu(*rid)->id}));
}

void new_menu(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  const Json* options = args.find("options");
  Resources& resources = platform.resources();
  answer_new_menu(resources,
                  make_menu_node(resources, args.text_if("kind").value_or(""), options ? *options : Json::object()),
                  reply);
}

void default_menu(PlatformOperations& platform, const JsonRecord&, Responder reply) {
  Json edit = {{"text", "Edit"}, {"items", Json::array()}};
  for (std::string_view name : {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}) {
    edit["items"].push_back({{"item", name}});
  }
  Resources& resources = platform.resources();
  answer_new_menu(resources, make_menu_node(resources, "Menu", {{"items", Json::array({edit})}}), reply);
}

// A check mark's operations, refused for an entry without one.
bool has_check_mark(const MenuNode& node, Responder& reply) {
  if (node.kind == "Check") return true;
  reply.reject(OrderedJson("A " + node.kind + " has no check mark."));
  return false;
}

}  // namespace

std::vector<Entry> menu_operations() {
  return {
      does("plugin:menu|new", new_menu),
      does("plugin:menu|create_default", default_menu),
      does("plugin:menu|append", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t rid,
                                                  const JsonRecord& args, Responder& reply) {
             add_menu_items(resources, node, rid, args, reply, std::nullopt);
           })),
      does("plugin:menu|prepend", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t rid,
                                                   const JsonRecord& args, Responder& reply) {
             add_menu_items(resources, node, rid, args, reply, 0);
           })),
      does("plugin:menu|insert", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t rid,
                                                  const JsonRecord& args, Responder& reply) {
             auto at = position_arg(args);
             if (!at) {
               reply.reject(OrderedJson(std::string("plugin:menu|insert needs a whole-number position")));
               return;
             }
             add_menu_items(resources, node, rid, args, reply, at);
           })),
      does("plugin:menu|remove", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t,
                                                  const JsonRecord& args, Responder& reply) {
             const Json* named = args.find("item");
             auto item = menu_item_arg(resources, named ? *named : Json(), 0);
             auto found = item ? std::find(node.items.begin(), node.items.end(), *item) : node.items.end();
             if (found == node.items.end()) {
               reply.reject(OrderedJson(std::string("The item is not in this menu.")));
               return;
             }
             node.items.erase(found);
             reply.resolve(nullptr);
           })),
      does("plugin:menu|remove_at", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t,
                                                     const JsonRecord& args, Responder& reply) {
             auto at = position_arg(args);
             if (!at || *at >= node.items.size()) {
               reply.resolve(nullptr);
               return;
             }
             std::uint32_t removed = node.items[*at];
             node.items.erase(node.items.begin() + static_cast<std::ptrdiff_t>(*at));
             reply.resolve(menu_entry(resources, removed));
           })),
      does("plugin:menu|items", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t, const JsonRecord&,
                                                 Responder& reply) {
             OrderedJson all = OrderedJson::array();
             for (std::uint32_t item : node.items) all.push_back(menu_entry(resources, item));
             reply.resolve(all);
           })),
      does("plugin:menu|get", on_menu_items([](Resources& resources, MenuNode& node, std::uint32_t,
                                               const JsonRecord& args, Responder& reply) {
             std::string id = args.text_if("id").value_or("");
             for (std::uint32_t item : node.items) {
               if (auto child = resources.menu(item); child && child->id == id) {
                 reply.resolve(menu_entry(resources, item));
                 return;
               }
             }
             reply.resolve(nullptr);
           })),
      does("plugin:menu|popup", popup_menu),
      cannot("plugin:menu|set_as_app_menu", "an application menu exists only on macOS"),
      cannot("plugin:menu|set_as_window_menu",
             "the window is frameless and the page draws its own title bar, so a native menu bar would sit outside it"),
      does("plugin:menu|text", on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord&, Responder& reply) {
             reply.resolve(OrderedJson(node.text));
           })),
      does("plugin:menu|set_text",
           on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord& args, Responder& reply) {
             node.text = args.text_if("text").value_or("");
             reply.resolve(nullptr);
           })),
      does("plugin:menu|is_enabled",
           on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord&, Responder& reply) {
             reply.resolve(OrderedJson(node.enabled));
           })),
      does("plugin:menu|set_enabled",
           on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord& args, Responder& reply) {
             node.enabled = args.flag_if("enabled").value_or(true);
             reply.resolve(nullptr);
           })),
      does("plugin:menu|set_accelerator",
           on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord& args, Responder& reply) {
             std::string accelerator = args.text_if("accelerator").value_or("");
             node.accelerator = accelerator.empty() ? std::nullopt : std::optional<std::string>(accelerator);
             reply.resolve(nullptr);
           })),
      does("plugin:menu|is_checked",
           on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord&, Responder& reply) {
             if (has_check_mark(node, reply)) reply.resolve(OrderedJson(node.checked));
           })),
      does("plugin:menu|set_checked",
           on_menu([](Resources&, MenuNode& node, std::uint32_t, const JsonRecord& args, Responder& reply) {
             if (!has_check_mark(node, reply)) return;
             node.checked = args.flag_if("checked").value_or(false);
             reply.resolve(nullptr);
           })),
      does("plugin:menu|set_icon",
           on_menu([](Resources& resources, MenuNode& node, std::uint32_t, const JsonRecord& args, Responder& reply) {
             if (!args.optional_field("icon")) {
               node.icon.reset();
               reply.resolve(nullptr);
               return;
             }
             auto icon = resource_id_of(args.number_if("icon"));
             if (!icon || !resources.image(*icon)) {
               reply.reject(OrderedJson(std::string("The icon of a menu item is an image resource id.")));
               return;
             }
             node.icon = *icon;
             reply.resolve(nullptr);
           })),
  };
}

}  // namespace sorvane::shell::platform
