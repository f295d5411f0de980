// The program's command table. Each subsystem's handlers file offers its rows as one group;
// a command without a row is answered "Command {} not found".
#include <vector>

#include "main/command_groups.h"

namespace sorvane {

const CommandTable& command_table() {
  static const std::vector<std::span<const CommandSpec>> groups = {
      window_commands(),
      image_commands(),
      statistics_commands(),
      library_commands(),
      workspace_commands(),
      publish_commands(),
      git_commands(),
  };
  static const CommandTable table(groups);
  return table;
}

}  // namespace sorvane
