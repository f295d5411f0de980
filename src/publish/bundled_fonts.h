// The Fira faces carried inside the program, made known to the system's font configuration so
// that SVG pictures drawn in the core find them by name.
#pragma once

namespace sorvane {

/// Adds the bundled Fira Sans and Fira Mono faces to the process's current fontconfig
/// configuration, beside the system's fonts. Cheap after the first call; called again, it adds
/// them only to a configuration that was replaced since (a font-settings change reloads it).
/// Safe from any thread.
void ensure_bundled_fonts();

}  // namespace sorvane
