// Arguments that several git commands take alike.
#pragma once

#include <optional>
#include <utility>

#include "base/result.h"
#include "git/git_records.h"
#include "main/dispatcher.h"

namespace sorvane {

/// The optional `author` argument: an {name, email} object or a [name, email] list.
inline Result<std::optional<git::Author>> read_author(CommandCall& call) {
  const Json* raw = TRY(call.optional_raw("author"));
  if (raw == nullptr) return std::optional<git::Author>();
  auto author = git::parse_author(*raw);
  if (!author) return fail(call.bad_arg("author", author.error()));
  return std::optional<git::Author>(std::move(*author));
}

}  // namespace sorvane
