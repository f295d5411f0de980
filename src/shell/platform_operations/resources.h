// The images and menus the page holds by resource id, and how its arguments name one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "base/poisonable_mutex.h"

namespace sorvane::shell::platform {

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

// The resources the page holds, by id (ids are never reused by one table).
class Resources {
 public:
  std::uint32_t add(Image image);
  std::shared_ptr<Image> image(std::uint32_t id);
  std::uint32_t add(MenuNode node);
  std::shared_ptr<MenuNode> menu(std::uint32_t id);
  bool close(std::uint32_t id);

 private:
  struct Table {
    std::uint32_t next = 1;
    std::map<std::uint32_t, std::shared_ptr<Image>> images;
    std::map<std::uint32_t, std::shared_ptr<MenuNode>> menus;
  };
  PoisonableMutex<Table> table_;
};

/// A resource id as the page sends it: a whole number that fits 32 bits; none for anything else.
std::optional<std::uint32_t> resource_id_of(std::optional<double> number);
/// The resource id under "rid".
std::optional<std::uint32_t> resource_id(const JsonRecord& args);
/// "Resource id 7 is invalid." for the id under "rid" ("(none)" when there is no number).
std::string invalid_resource(const JsonRecord& args);

}  // namespace sorvane::shell::platform
