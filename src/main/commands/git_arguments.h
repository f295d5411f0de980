// Arguments that several git commands take alike.
#pragma once

#include <optional>

#include "base/result.h"
#include "git/git_records.h"
#include "main/dispatcher.h"

namespace sorvane {

/// The optional `author` argument: an {name, email} object or a [name, email] list.
inline Result<std::optional<git::Author>> read_author(CommandCall& call) {
  return call.optional_record_or_list("author", git::parse_author);
}

}  // namespace sorvane
