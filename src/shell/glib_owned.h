// The shell's owners of what GLib, GTK and WebKit hand out with a reference or an allocation:
// each released with its own function when the owner goes (base/owned.h).
#pragma once

#include <glib-object.h>

#include "base/owned.h"

namespace sorvane::shell {

/// A reference to a GObject (a loader, a stream, a WebKit object), given up when the owner goes.
template <class T>
using ObjectRef = Owned<T, g_object_unref>;

/// A GError, freed when the owner goes; filled through `out_param`.
using ErrorOwner = Owned<GError, g_error_free>;

/// Text or bytes that GLib allocated, freed with g_free.
template <class T = char>
using GlibMemory = Owned<T, g_free>;

/// A reference to a GBytes, given up when the owner goes.
using BytesRef = Owned<GBytes, g_bytes_unref>;

}  // namespace sorvane::shell
