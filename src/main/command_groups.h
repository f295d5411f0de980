// The groups of command rows, one per subsystem's handlers file.
#pragma once

#include <span>

#include "main/dispatcher.h"

namespace sorvane {

/// The Medium token and publishing a post.
std::span<const CommandSpec> publish_commands();

}  // namespace sorvane
