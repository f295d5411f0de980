#include "wordpress/wordpress_media_ids.h"

#include <map>

#include "base/poisonable_mutex.h"

namespace sorvane {
namespace {

// One map for the process, empty at every start: a media id is only known for an upload the
// program made itself.
PoisonableMutex<std::map<std::string, std::uint64_t, std::less<>>>& media_ids() {
  static PoisonableMutex<std::map<std::string, std::uint64_t, std::less<>>> ids;
  return ids;
}

}  // namespace

void remember_wordpress_media_id(std::string url, std::uint64_t id) {
  auto locked = media_ids().lock();
  if (locked.poisoned) return;
  (*locked.guard)[std::move(url)] = id;
}

std::optional<std::uint64_t> wordpress_media_id(std::string_view url) {
  auto locked = media_ids().lock();
  if (locked.poisoned) return std::nullopt;
  auto found = locked.guard->find(url);
  if (found == locked.guard->end()) return std::nullopt;
  return found->second;
}

}  // namespace sorvane
