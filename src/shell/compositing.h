// How the web view composites its layers: through OpenGL on a real GPU, without GL on a machine
// whose only GL is Mesa's software rasterizer. There, GL compositing renders every layer through
// llvmpipe's threads on the CPU, which costs many times the CPU of painting without it and keeps
// a core busy while the page merely sits there.
#pragma once

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace sorvane::shell {

/// The environment variable that forces the choice: "gpu" composites through GL, "software"
/// without it; unset (or anything else) lets the program look at the machine's GL.
inline constexpr const char* kCompositingVariable = "SORVANE_COMPOSITING";

/// Gpu forces GL, Software paints without it, Default leaves the choice to WebKit (a GPU was found).
enum class Compositing { Default, Gpu, Software };

/// What the display's GL turned out to be.
enum class GlDevice { Hardware, Software, Missing };

/// Where the kernel lists its devices.
inline const std::filesystem::path kDeviceFolder = "/dev";

/// Whether `folder` (the device folder) has a GPU that can draw for GL: a render node
/// (dri/renderD128, ...), which every Mesa driver and NVIDIA's with its DRM module has, or
/// NVIDIA's own control device. A machine with neither has only a software rasterizer, or no GL.
bool has_gpu_device(const std::filesystem::path& folder);

/// The choice that needs no display: a forced value of kCompositingVariable (null when unset),
/// else Software on a machine without a GPU device; nullopt when the display's GL decides.
std::optional<Compositing> compositing_without_display(const char* forced, bool gpu_device);

/// The choice: the one that needs no display, else the display's GL device (asked for only then).
Compositing compositing_for(const char* forced, bool gpu_device, GlDevice (*probe)(GdkDisplay*), GdkDisplay* display);

/// Asks the display's EGL which device draws: Mesa marks its software rasterizers. A display
/// without EGL is Missing; a driver that cannot say is taken for Hardware.
GlDevice gl_device_of(GdkDisplay* display);

/// Sets the view's hardware-acceleration policy for the choice (before its first load).
void apply_compositing(WebKitSettings* settings, Compositing compositing);

}  // namespace sorvane::shell
