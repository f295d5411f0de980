#include "library/workspace_state.h"

#include <fstream>
#include <sstream>

#include "base/strict_json.h"

namespace sorvane::library {

std::vector<std::string> parse_recent_folders(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return {};
  auto folders = parsed->find("folders");
  if (folders == parsed->end() || !folders->is_array()) return {};
  std::vector<std::string> out;
  out.reserve(folders->size());
  for (const auto& item : *folders) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<std::string> read_recent_folders(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  return parse_recent_folders(text.str());
}

}  // namespace sorvane::library
