// The groups of command rows, one per subsystem's handlers file.
#pragma once

#include <span>

#include "main/dispatcher.h"

namespace sorvane {
}  // namespace sorvane
