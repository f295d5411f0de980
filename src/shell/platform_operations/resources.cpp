// The resource table, closing a resource, and the tray's operations, which never find one.
#include "shell/platform_operations/resources.h"

#include "shell/platform_operations/operation.h"

namespace sorvane::shell::platform {

std::uint32_t Resources::add(Image image) {
  auto table = table_.lock_ignoring_poison();
  std::uint32_t id = table->next++;
  table->images.emplace(id, std::make_shared<Image>(std::move(image)));
  return id;
}

std::shared_ptr<Image> Resources::image(std::uint32_t id) {
  auto table = table_.lock_ignoring_poison();
  auto found = table->images.find(id);
  return found == table->images.end() ? nullptr : found->second;
}

std::uint32_t Resources::add(MenuNode node) {
  auto table = table_.lock_ignoring_poison();
  std::uint32_t id = table->next++;
  if (node.id.empty()) node.id = "menu-" + std::to_string(id);
  table->menus.emplace(id, std::make_shared<MenuNode>(std::move(node)));
  return id;
}

std::shared_ptr<MenuNode> Resources::menu(std::uint32_t id) {
  auto table = table_.lock_ignoring_poison();
  auto found = table->menus.find(id);
  return found == table->menus.end() ? nullptr : found->second;
}

bool Resources::close(std::uint32_t id) {
  auto table = table_.lock_ignoring_poison();
  return table->images.erase(id) > 0 || table->menus.erase(id) > 0;
}

std::optional<std::uint32_t> resource_id_of(std::optional<double> rid) {
  if (!rid || *rid < 0 || *rid > 4294967295.0 || *rid != static_cast<double>(static_cast<std::uint32_t>(*rid))) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*rid);
}

std::optional<std::uint32_t> resource_id(const JsonRecord& args) { return resource_id_of(args.number_if("rid")); }

std::string invalid_resource(const JsonRecord& args) {
  auto rid = args.number_if("rid");
  return "Resource id " + (rid ? std::to_string(static_cast<long long>(*rid)) : std::string("(none)")) + " is invalid.";
}

namespace {

void close_resource(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  auto id = resource_id(args);
  if (!id || !platform.resources().close(*id)) {
    reply.reject(OrderedJson(invalid_resource(args)));
    return;
  }
  reply.resolve(nullptr);
}

}  // namespace

std::vector<Entry> resource_operations() {
  // The page cannot create a tray icon (that operation is not permitted) and the program shows
  // none, so there is never one to find, and every setter names a tray that does not exist.
  std::vector<Entry> list = {
      does("plugin:tray|get_by_id", answer(nullptr)),
      does("plugin:tray|remove_by_id", answer(false)),
  };
  for (std::string_view tray : {"plugin:tray|set_icon", "plugin:tray|set_menu", "plugin:tray|set_tooltip",
                                "plugin:tray|set_title", "plugin:tray|set_visible", "plugin:tray|set_temp_dir_path"}) {
    list.push_back(does(tray, [](PlatformOperations&, const JsonRecord& args, Responder reply) {
      reply.reject(OrderedJson(invalid_resource(args)));
    }));
  }
  list.push_back(does("plugin:resources|close", close_resource));
  return list;
}

}  // namespace sorvane::shell::platform
