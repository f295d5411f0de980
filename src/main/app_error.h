// The application error lives with the shared low-level pieces so that the publishing and
// grammar modules below the command layer can raise it; the command layer includes it here.
#pragma once

#include "base/app_error.h"
