// Every platform operation the configuration permits, sent by the page through the real bridge
// of the real shell: each answers its result, or its refusal naming the operation and why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "base/base64.h"
#include "main/app.h"
#include "shell/platform_operations/platform_operations.h"
#include "shell/shell_harness.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::OpenShell;
using testing::spin_until;
using testing::TempHome;
using testing::TestAssets;

TestAssets& blank_page() {
  static TestAssets assets(std::vector<testing::PageFile>{
      {"/index.html", "<!doctype html><html><head><title>t</title></head><body></body></html>"}});
  return assets;
}

bool no_commands(Request request, AppContext& app, StateRegistry& registry) {
  return invoke_handler(std::move(request), app, registry);
}

// The page's answer to one operation: {ok, value}.
struct Answer {
  bool ok = false;
  Json value;
};

Answer call(OpenShell& open, std::string_view name, const Json& args) {
  Json got = open.run("try { return {ok: true, value: await window.__SORVANE__.invoke(" + Json(name).dump() + ", " +
                      args.dump() + ")}; } catch (e) { return {ok: false, value: e}; }");
  return Answer{got.value("ok", false), got.contains("value") ? got["value"] : Json()};
}

// Starts an operation that opens a dialog, answers the dialog as the writer would, and reads the
// operation's answer.
Answer call_answering(OpenShell& open, std::string_view name, const Json& args, std::function<bool(GtkWidget*)> is_it,
                      int response) {
  open.run("window.pending = window.__SORVANE__.invoke(" + Json(name).dump() + ", " + args.dump() +
           ").then((value) => ({ok: true, value}), (value) => ({ok: false, value})); return true;");
  GtkWidget* dialog = nullptr;
  EXPECT_TRUE(spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (is_it(GTK_WIDGET(w->data)) && gtk_widget_get_visible(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return dialog != nullptr;
  }, 30s)) << name;
  if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), response);
  Json got = open.run("return await window.pending;");
  return Answer{got.value("ok", false), got.contains("value") ? got["value"] : Json()};
}

std::string refusal(std::string_view name, std::string_view why) { return shell::unavailable_operation(name, why); }

bool is_position(const Json& value) { return value.is_object() && value["x"].is_number() && value["y"].is_number(); }
bool is_size(const Json& value, int least_width = 1, int least_height = 1) {
  return value.is_object() && value["width"].is_number() && value["height"].is_number() &&
         value["width"].get<double>() >= least_width && value["height"].get<double>() >= least_height;
}
bool is_monitor(const Json& value) {
  return value.is_object() && value.contains("name") && is_size(value["size"]) && is_position(value["position"]) &&
         is_size(value["workArea"]["size"]) && value["scaleFactor"].get<int>() >= 1;
}

// A small PNG, made by the system's own encoder.
std::string png_bytes(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x11223344);
  gchar* buffer = nullptr;
  gsize length = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
  std::string bytes(buffer, length);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

class PlatformOperationsTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(PlatformOperationsTest, TheTableAnswersExactlyThePermittedOperations) {
  auto names = shell::platform_operation_names();
  std::set<std::string> table(names.begin(), names.end());
  auto permitted = build_context().permitted_operations;
  EXPECT_EQ(table, std::set<std::string>(permitted.begin(), permitted.end()));
  EXPECT_EQ(names.size(), 90u);
  EXPECT_EQ(table.size(), names.size());
}

TEST_F(PlatformOperationsTest, EveryPermittedOperationAnswersThroughTheBridge) {
  OpenShell open(blank_page().table(), no_commands);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(open.window())); }));
  spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(open.window())) == 1200; }, 3s);
  // The page listens to what it emits; events arrive as the core's do.
  open.run("window.heard = []; await window.__SORVANE__.listen('ping', (e) => window.heard.push(e.payload));"
           "window.picked = []; await window.__SORVANE__.listen('menu-event', (e) => window.picked.push(e.payload)); return 1;");

  const std::string app_data = home.data_dir().string();
  const std::filesystem::path png = home.path() / "dot.png";
  { std::ofstream(png, std::ios::binary) << png_bytes(3, 2); }
  const std::filesystem::path fifo = home.path() / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string two_pixels = base64_encode(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  // Resource ids count up through the run: the ones below follow this probe's.
  const std::uint64_t base = call(open, "plugin:image|new", {{"rgba", two_pixels}, {"width", 1}, {"height", 2}}).value.get<std::uint64_t>();
  auto menu_id = [](std::uint64_t rid) { return "menu-" + std::to_string(rid); };

  auto resolves = [](Json expected) {
    return [expected](const Answer& a) {
      EXPECT_TRUE(a.ok) << a.value;
      EXPECT_EQ(a.value, expected);
    };
  };
  auto resolves_that = [](std::function<bool(const Json&)> check) {
    return [check](const Answer& a) {
      EXPECT_TRUE(a.ok) << a.value;
      EXPECT_TRUE(check(a.value)) << a.value;
    };
  };
  auto rejects = [](std::string text) {
    return [text](const Answer& a) {
      EXPECT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.value, text);
    };
  };
  auto rejects_with = [](std::string part) {
    return [part](const Answer& a) {
      EXPECT_FALSE(a.ok) << a.value;
      EXPECT_NE(a.value.get<std::string>().find(part), std::string::npos) << a.value;
    };
  };
  auto number = [](const Json& v) { return v.is_number_unsigned() && v.get<std::uint64_t>() > 0; };

  struct Case {
    std::string name;
    Json args;
    std::function<void(const Answer&)> check;
  };
  std::vector<Case> cases = {
      {"plugin:window|start_dragging", {}, resolves(nullptr)},
      {"plugin:window|internal_toggle_maximize", {}, resolves(nullptr)},
      {"plugin:window|internal_toggle_maximize", {}, resolves(nullptr)},
      {"plugin:window|get_all_windows", {}, resolves({"main"})},
      {"plugin:window|title", {}, resolves("Sorvane")},
      {"plugin:window|theme", {}, resolves_that([](const Json& v) { return v == "dark" || v == "light"; })},
      {"plugin:window|scale_factor", {}, resolves(1)},
      {"plugin:window|inner_position", {}, resolves_that(is_position)},
      {"plugin:window|outer_position", {}, resolves_that(is_position)},
      {"plugin:window|inner_size", {}, resolves_that([&](const Json& v) { return is_size(v, 900, 600); })},
      {"plugin:window|outer_size", {}, resolves_that([&](const Json& v) { return is_size(v, 900, 600); })},
      {"plugin:window|cursor_position", {}, resolves_that(is_position)},
      {"plugin:window|current_monitor", {}, resolves_that(is_monitor)},
      {"plugin:window|primary_monitor", {}, resolves_that([](const Json& v) { return v.is_null() || is_monitor(v); })},
      {"plugin:window|available_monitors", {},
       resolves_that([](const Json& v) { return v.is_array() && !v.empty() && is_monitor(v[0]); })},
      {"plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}}, resolves_that(is_monitor)},
      {"plugin:window|monitor_from_point", {{"x", -100000}, {"y", -100000}}, resolves(nullptr)},
      {"plugin:window|monitor_from_point", {{"x", "left"}}, rejects("plugin:window|monitor_from_point needs the numbers x and y")},
      {"plugin:window|is_always_on_top", {}, resolves(false)},
      {"plugin:window|is_closable", {}, resolves(true)},
      {"plugin:window|is_decorated", {}, resolves(false)},
      {"plugin:window|is_enabled", {}, resolves(true)},
      {"plugin:window|is_focused", {}, resolves_that([](const Json& v) { return v.is_boolean(); })},
      {"plugin:window|is_fullscreen", {}, resolves(false)},
      {"plugin:window|is_maximizable", {}, resolves(true)},
      {"plugin:window|is_maximized", {}, resolves(false)},
      {"plugin:window|is_minimizable", {}, resolves(true)},
      {"plugin:window|is_minimized", {}, resolves(false)},
      {"plugin:window|is_resizable", {}, resolves(true)},
      {"plugin:window|is_visible", {}, resolves(true)},
      {"plugin:window|scene_identifier", {},
       rejects(refusal("plugin:window|scene_identifier", "window scenes exist only on iPadOS"))},
      {"plugin:window|activity_name", {}, rejects(refusal("plugin:window|activity_name", "activities exist only on Android"))},
      {"plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}, resolves(nullptr)},
      {"plugin:event|emit", {{"event", "no spaces"}}, rejects_with("Event names may hold only")},
      {"plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}, {"payload", 2}}, resolves(nullptr)},
      {"plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "other"}}}, {"event", "ping"}, {"payload", 3}},
       resolves(nullptr)},
      {"plugin:event|listen", {{"event", "ping"}, {"handler", 7}}, resolves_that(number)},
      {"plugin:event|listen", {{"event", ""}}, rejects_with("Event names may hold only")},
      {"plugin:event|unlisten", {{"event", "ping"}, {"eventId", 1}}, resolves(nullptr)},
      {"plugin:app|version", {}, resolves("2.3.1")},
      {"plugin:app|name", {}, resolves("Sorvane")},
      {"plugin:app|identifier", {}, resolves("com.ashgrove.sorvane")},
      {"plugin:app|shell_version", {},
       resolves(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()))},
      {"plugin:app|bundle_type", {}, resolves(nullptr)},
      {"plugin:app|register_listener", {{"event", "back-button"}, {"handler", 3}}, resolves_that(number)},
      {"plugin:app|remove_listener", {{"event", "back-button"}, {"id", 1}}, resolves(nullptr)},
      {"plugin:app|supports_multiple_windows", {}, resolves(true)},
      {"plugin:webview|get_all_webviews", {}, resolves(Json::array({{{"label", "main"}, {"windowLabel", "main"}}}))},
      {"plugin:webview|webview_position", {}, resolves({{"x", 0}, {"y", 0}})},
      {"plugin:webview|webview_size", {}, resolves_that([&](const Json& v) { return is_size(v, 900, 600); })},
      {"plugin:webview|internal_toggle_devtools", {}, resolves(nullptr)},
      {"plugin:webview|internal_toggle_devtools", {}, resolves(nullptr)},
      {"plugin:path|resolve_directory", {{"directory", 15}}, resolves(app_data)},
      {"plugin:path|resolve_directory", {{"directory", "AppLocalData"}, {"path", "a/../b"}}, resolves(app_data + "/b")},
      {"plugin:path|resolve_directory", {{"directory", 99}}, rejects("Unknown base folder: 99")},
      {"plugin:path|resolve", {{"paths", {"/a", "b", "../c"}}}, resolves("/a/c")},
      {"plugin:path|normalize", {{"path", "/a//b/./c/"}}, resolves("/a/b/c")},
      {"plugin:path|normalize", {{"path", ""}}, resolves(".")},
      {"plugin:path|join", {{"paths", {"a", "b/", "../c"}}}, resolves("a/c")},
      {"plugin:path|dirname", {{"path", "/a/b.md"}}, resolves("/a")},
      {"plugin:path|dirname", {{"path", "b.md"}}, rejects("The path b.md has no parent folder.")},
      {"plugin:path|extname", {{"path", "/a/b.tar.gz"}}, resolves("gz")},
      {"plugin:path|extname", {{"path", "/a/b"}}, rejects("The path /a/b has no extension.")},
      {"plugin:path|basename", {{"path", "/a/b.md"}}, resolves("b.md")},
      {"plugin:path|basename", {{"path", "/a/b.md"}, {"ext", ".md"}}, resolves("b")},
      {"plugin:path|is_absolute", {{"path", "/x"}}, resolves(true)},
      {"plugin:path|is_absolute", {{"path", "x"}}, resolves(false)},
      {"plugin:image|new", {{"rgba", two_pixels}, {"width", 2}, {"height", 1}}, resolves(base + 1)},
      {"plugin:image|new", {{"rgba", two_pixels}, {"width", 2}, {"height", 2}},
       rejects("Could not make the image: the RGBA data does not hold width × height × 4 bytes")},
      {"plugin:image|from_bytes", {{"bytes", base64_encode(png_bytes(3, 2))}}, resolves(base + 2)},
      {"plugin:image|from_bytes", {{"bytes", Json::array({1, 2, 3})}}, rejects_with("Could not read the image: ")},
      {"plugin:image|from_path", {{"path", png.string()}}, resolves(base + 3)},
      {"plugin:image|from_path", {{"path", fifo.string()}}, rejects("Could not read " + fifo.string() + ": not a regular file")},
      {"plugin:image|from_path", {{"path", "dot.png"}}, rejects("Could not read the image: the path must be absolute")},
      {"plugin:image|rgba", {{"rid", base + 1}}, resolves(two_pixels)},
      {"plugin:image|size", {{"rid", base + 1}}, resolves({{"width", 2}, {"height", 1}})},
      {"plugin:image|size", {{"rid", base + 2}}, resolves({{"width", 3}, {"height", 2}})},
      {"plugin:image|size", {{"rid", base + 3}}, resolves({{"width", 3}, {"height", 2}})},
      {"plugin:image|rgba", {{"rid", 424242}}, rejects("Resource id 424242 is invalid.")},
      {"plugin:resources|close", {{"rid", base + 1}}, resolves(nullptr)},
      {"plugin:image|size", {{"rid", base + 1}}, rejects("Resource id " + std::to_string(base + 1) + " is invalid.")},
      {"plugin:resources|close", {{"rid", base + 1}}, rejects("Resource id " + std::to_string(base + 1) + " is invalid.")},
      // A menu: an item, a check item, and a menu with the item, a separator and a submenu.
      {"plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "bold"}, {"text", "Bold"}}}}, resolves({base + 4, "bold"})},
      {"plugin:menu|new", {{"kind", "Check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}}}},
       resolves({base + 5, "wrap"})},
      {"plugin:menu|new",
       {{"kind", "Menu"},
        {"options",
         {{"items",
           {{base + 4, "MenuItem"}, {{"item", "Separator"}}, {{"id", "more"}, {"text", "More"}, {"items", {{base + 5, "Check"}}}}}}}}},
       resolves({base + 8, menu_id(base + 8)})},
      {"plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Quit"}}}},
       rejects("The predefined menu item Quit is not available: a page menu offers the separator and the editing commands only.")},
      {"plugin:menu|create_default", {}, resolves({base + 17, menu_id(base + 17)})},
      {"plugin:menu|items", {{"rid", base + 17}, {"kind", "Menu"}}, resolves({{base + 16, menu_id(base + 16), "Submenu"}})},
      {"plugin:menu|items", {{"rid", base + 8}, {"kind", "Menu"}},
       resolves({{base + 4, "bold", "MenuItem"}, {base + 6, menu_id(base + 6), "Predefined"}, {base + 7, "more", "Submenu"}})},
      {"plugin:menu|append", {{"rid", base + 7}, {"kind", "Submenu"}, {"items", {{base + 8, "Menu"}}}},
       rejects("A menu cannot hold itself.")},
      {"plugin:menu|prepend", {{"rid", base + 8}, {"kind", "Menu"}, {"items", {{{"id", "first"}, {"text", "First"}}}}},
       resolves(nullptr)},
      {"plugin:menu|insert", {{"rid", base + 8}, {"kind", "Menu"}, {"items", {{base + 4, "MenuItem"}}}, {"position", 9}},
       rejects("Position 9 is past the menu's 4 items.")},
      {"plugin:menu|get", {{"rid", base + 8}, {"kind", "Menu"}, {"id", "more"}}, resolves({base + 7, "more", "Submenu"})},
      {"plugin:menu|get", {{"rid", base + 8}, {"kind", "Menu"}, {"id", "none"}}, resolves(nullptr)},
      {"plugin:menu|remove", {{"rid", base + 8}, {"kind", "Menu"}, {"item", {base + 18, "MenuItem"}}}, resolves(nullptr)},
      {"plugin:menu|remove_at", {{"rid", base + 8}, {"kind", "Menu"}, {"position", 1}},
       resolves({base + 6, menu_id(base + 6), "Predefined"})},
      {"plugin:menu|text", {{"rid", base + 4}, {"kind", "MenuItem"}}, resolves("Bold")},
      {"plugin:menu|set_text", {{"rid", base + 4}, {"kind", "MenuItem"}, {"text", "Strong"}}, resolves(nullptr)},
      {"plugin:menu|text", {{"rid", base + 4}, {"kind", "MenuItem"}}, resolves("Strong")},
      {"plugin:menu|text", {{"rid", 424242}, {"kind", "MenuItem"}}, rejects("Resource id 424242 is invalid.")},
      {"plugin:menu|is_enabled", {{"rid", base + 4}, {"kind", "MenuItem"}}, resolves(true)},
      {"plugin:menu|set_enabled", {{"rid", base + 4}, {"kind", "MenuItem"}, {"enabled", false}}, resolves(nullptr)},
      {"plugin:menu|is_enabled", {{"rid", base + 4}, {"kind", "MenuItem"}}, resolves(false)},
      {"plugin:menu|set_accelerator", {{"rid", base + 4}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+B"}}, resolves(nullptr)},
      {"plugin:menu|is_checked", {{"rid", base + 5}, {"kind", "Check"}}, resolves(false)},
      {"plugin:menu|set_checked", {{"rid", base + 5}, {"kind", "Check"}, {"checked", true}}, resolves(nullptr)},
      {"plugin:menu|is_checked", {{"rid", base + 5}, {"kind", "Check"}}, resolves(true)},
      {"plugin:menu|is_checked", {{"rid", base + 4}, {"kind", "MenuItem"}}, rejects("A MenuItem has no check mark.")},
      {"plugin:menu|set_icon", {{"rid", base + 4}, {"kind", "MenuItem"}, {"icon", base + 2}}, resolves(nullptr)},
      {"plugin:menu|set_icon", {{"rid", base + 4}, {"kind", "MenuItem"}, {"icon", 424242}},
       rejects("The icon of a menu item is an image resource id.")},
      {"plugin:menu|set_as_app_menu", {{"rid", base + 8}, {"kind", "Menu"}},
       rejects(refusal("plugin:menu|set_as_app_menu", "an application menu exists only on macOS"))},
      {"plugin:menu|set_as_window_menu", {{"rid", base + 8}, {"kind", "Menu"}, {"window", "main"}},
       rejects(refusal("plugin:menu|set_as_window_menu", "the window is frameless and the page draws its own title bar, so "
                                                          "a native menu bar would sit outside it"))},
      // No tray icon exists, nor can the page make one.
      {"plugin:tray|get_by_id", {{"id", "main"}}, resolves(nullptr)},
      {"plugin:tray|remove_by_id", {{"id", "main"}}, resolves(false)},
  };
  for (std::string_view setter : {"plugin:tray|set_icon", "plugin:tray|set_menu", "plugin:tray|set_tooltip",
                                  "plugin:tray|set_title", "plugin:tray|set_visible", "plugin:tray|set_temp_dir_path"}) {
    cases.push_back({std::string(setter), {{"rid", 5}}, rejects("Resource id 5 is invalid.")});
  }

  std::set<std::string> sent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    c.check(call(open, c.name, c.args));
    sent.insert(c.name);
  }
  EXPECT_EQ(open.run("return window.heard;"), Json::array({{{"n", 1}}, 2}));

  // The menu pops up; choosing "Wrap" in its submenu tells the page.
  EXPECT_EQ(call(open, "plugin:menu|popup", {{"rid", base + 8}, {"kind", "Menu"}}).value, nullptr);
  sent.insert("plugin:menu|popup");
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
      if (child && GTK_IS_MENU(child) && gtk_menu_get_attach_widget(GTK_MENU(child)) == GTK_WIDGET(open.shell().web_view())) {
        shown = child;
      }
    }
    g_list_free(windows);
    return shown != nullptr;
  }, 10s));
  auto item_labelled = [](GtkWidget* menu, std::string_view label) -> GtkWidget* {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) {
      const char* text = GTK_IS_MENU_ITEM(c->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)) : nullptr;
      if (text && label == text) found = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    return found;
  };
  ASSERT_NE(item_labelled(shown, "Strong"), nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(item_labelled(shown, "Strong")));
  GtkWidget* more = item_labelled(shown, "More");
  ASSERT_NE(more, nullptr);
  GtkWidget* wrap = item_labelled(gtk_menu_item_get_submenu(GTK_MENU_ITEM(more)), "Wrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap)));
  gtk_menu_item_activate(GTK_MENU_ITEM(wrap));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(shown));
  EXPECT_TRUE(spin_until([&] { return open.run("return window.picked;") == Json::array({{{"id", "wrap"}}}); }, 10s));
  EXPECT_EQ(call(open, "plugin:menu|is_checked", {{"rid", base + 5}, {"kind", "Check"}}).value, false);

  // The dialogs, answered as the writer would.
  auto message_box = [](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); };
  auto chooser = [](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); };
  Answer message = call_answering(open, "plugin:dialog|message", {{"message", "Saved"}, {"title", "Notes"}}, message_box,
                                  GTK_RESPONSE_OK);
  EXPECT_TRUE(message.ok && message.value.is_null()) << message.value;
  Answer opened = call_answering(open, "plugin:dialog|open", {{"options", {{"title", "Pick"}}}}, chooser, GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(opened.ok && opened.value.is_null()) << opened.value;
  Answer saved = call_answering(open, "plugin:dialog|save", {{"options", {{"defaultPath", "/tmp/a.md"}}}}, chooser,
                                GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(saved.ok && saved.value.is_null()) << saved.value;
  sent.insert({"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save"});

  auto permitted = build_context().permitted_operations;
  EXPECT_EQ(sent, std::set<std::string>(permitted.begin(), permitted.end()));
  EXPECT_TRUE(open.window_alive());
}

// The images and menus the page made belong to its window's shell: another shell, as a second
// run would have, holds none of them.
TEST_F(PlatformOperationsTest, EachShellHoldsTheResourcesItsPageMade) {
  const std::string pixel = base64_encode(std::string("\x01\x02\x03\x04", 4));
  std::uint64_t image = 0;
  std::uint64_t menu = 0;
  {
    OpenShell first(blank_page().table(), no_commands);
    Answer made = call(first, "plugin:image|new", {{"rgba", pixel}, {"width", 1}, {"height", 1}});
    ASSERT_TRUE(made.ok && made.value.is_number_unsigned()) << made.value;
    image = made.value.get<std::uint64_t>();
    Answer made_menu = call(first, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "One"}}}}}}});
    ASSERT_TRUE(made_menu.ok && made_menu.value.is_array()) << made_menu.value;
    menu = made_menu.value[0].get<std::uint64_t>();
    EXPECT_EQ(call(first, "plugin:image|size", {{"rid", image}}).value, Json({{"width", 1}, {"height", 1}}));
  }
  OpenShell second(blank_page().table(), no_commands);
  Answer size = call(second, "plugin:image|size", {{"rid", image}});
  EXPECT_FALSE(size.ok) << size.value;
  EXPECT_EQ(size.value, "Resource id " + std::to_string(image) + " is invalid.");
  Answer items = call(second, "plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}});
  EXPECT_FALSE(items.ok) << items.value;
  EXPECT_EQ(items.value, "Resource id " + std::to_string(menu) + " is invalid.");
  // The second shell's own resources are found as the first's were.
  Answer own = call(second, "plugin:image|new", {{"rgba", pixel}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(own.ok) << own.value;
  EXPECT_EQ(call(second, "plugin:image|size", {{"rid", own.value}}).value, Json({{"width", 1}, {"height", 1}}));
}

}  // namespace
}  // namespace sorvane
