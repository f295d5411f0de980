#include "shell/compositing.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string_view>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace sorvane::shell {
namespace {

EGLDisplay egl_display_of(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  return EGL_NO_DISPLAY;
}

bool has_extension(const char* list, std::string_view name) {
  for (std::string_view rest = list ? list : ""; !rest.empty();) {
    std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool has_gpu_device(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::exists(folder / "nvidiactl", error)) return true;
  for (std::filesystem::directory_iterator entry(folder / "dri", error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::optional<Compositing> compositing_without_display(const char* forced, bool gpu_device) {
  std::string_view choice = forced ? forced : "";
  if (choice == "gpu") return Compositing::Gpu;
  if (choice == "software") return Compositing::Software;
  if (!gpu_device) return Compositing::Software;
  return std::nullopt;
}

Compositing compositing_for(const char* forced, bool gpu_device, GlDevice (*probe)(GdkDisplay*), GdkDisplay* display) {
  if (auto choice = compositing_without_display(forced, gpu_device)) return *choice;
  return probe(display) == GlDevice::Hardware ? Compositing::Default : Compositing::Software;
}

// Only the display is initialized: no context is made, so no driver compiles anything (a
// software context alone costs half a second on a busy machine).
GlDevice gl_device_of(GdkDisplay* display) {
  if (!display) return GlDevice::Missing;
  EGLDisplay egl = egl_display_of(display);
  if (egl == EGL_NO_DISPLAY) return GlDevice::Missing;
  if (!eglInitialize(egl, nullptr, nullptr)) return GlDevice::Missing;
  GlDevice device = GlDevice::Hardware;
  auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLAttrib handle = 0;
  if (query_display && query_device && query_display(egl, EGL_DEVICE_EXT, &handle) && handle) {
    const char* extensions = query_device(reinterpret_cast<EGLDeviceEXT>(handle), EGL_EXTENSIONS);
    if (has_extension(extensions, "EGL_MESA_device_software")) device = GlDevice::Software;
  }
  eglTerminate(egl);
  return device;
}

void apply_compositing(WebKitSettings* settings, Compositing compositing) {
  if (compositing == Compositing::Default) return;
  webkit_settings_set_hardware_acceleration_policy(settings, compositing == Compositing::Gpu
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace sorvane::shell
