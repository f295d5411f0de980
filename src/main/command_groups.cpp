// The program's command table. Each subsystem's handlers file offers its rows as one group;
// a command without a row is answered "Command {} not found".
#include <vector>

#include "main/command_groups.h"

namespace sorvane {

namespace {
const std::vector<std::span<const CommandSpec>>& command_groups() {
  static const std::vector<std::span<const CommandSpec>> groups = {
      window_commands(),
      image_commands(),
      statistics_commands(),
      backup_commands(),
      library_commands(),
      workspace_commands(),
      publish_commands(),
      git_commands(),
      git_remote_commands(),
      git_clone_commands(),
      grammar_commands(),
  };
  return groups;
}
}  // namespace

const CommandTable& command_table() {
  static const CommandTable table(command_groups());
  return table;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (auto group : command_groups()) {
    for (const CommandSpec& spec : group) names.push_back(spec.name);
  }
  return names;
}

}  // namespace sorvane
