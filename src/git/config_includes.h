// The files a git configuration file includes, found without opening them. libgit2 opens each
// included file the moment its parser meets the variable that names it, with a blocking open:
// a FIFO named there would hold the command for good, before any of our checks could run. So
// the repository's configuration is read here first, as libgit2 reads its syntax, and every
// file it would include is looked at before libgit2 is let near it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::git {

/// One variable of a configuration file: its name as libgit2 spells it (the section in lower
/// case, the subsection as written, the variable's own name in lower case, joined by "."), and
/// its value, none for a name without "=" (which reads as true).
struct ConfigVariable {
  std::string name;
  std::optional<std::string> value;
};

/// The variables of a configuration file's `text`, in order, as libgit2 reads them. At a line
/// libgit2 refuses, the reading stops with the variables before it: libgit2 has acted on those
/// (and read the files they include) by the time it gives up.
std::vector<ConfigVariable> config_variables(std::string_view text);

/// The paths that the configuration `text` includes, as written, in order: the values of
/// include.path and of every includeIf.<condition>.path, whatever the condition (it may hold
/// on the next command).
std::vector<std::string> config_include_paths(std::string_view text);

}  // namespace sorvane::git
