#include "publish/bundled_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

#include "base/poisonable_mutex.h"

extern "C" {
#define SORVANE_FONT(name) extern const unsigned char sorvane_font_##name[], sorvane_font_##name##_end[];
SORVANE_FONT(fira_sans_regular)
SORVANE_FONT(fira_sans_bold)
SORVANE_FONT(fira_sans_italic)
SORVANE_FONT(fira_sans_bold_italic)
SORVANE_FONT(fira_mono_regular)
SORVANE_FONT(fira_mono_bold)
#undef SORVANE_FONT
}

namespace sorvane {
namespace {

struct BundledFont {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

const BundledFont kFonts[] = {
    {"FiraSans-Regular.ttf", sorvane_font_fira_sans_regular, sorvane_font_fira_sans_regular_end},
    {"FiraSans-Bold.ttf", sorvane_font_fira_sans_bold, sorvane_font_fira_sans_bold_end},
    {"FiraSans-Italic.ttf", sorvane_font_fira_sans_italic, sorvane_font_fira_sans_italic_end},
    {"FiraSans-BoldItalic.ttf", sorvane_font_fira_sans_bold_italic, sorvane_font_fira_sans_bold_italic_end},
    {"FiraMono-Regular.ttf", sorvane_font_fira_mono_regular, sorvane_font_fira_mono_regular_end},
    {"FiraMono-Bold.ttf", sorvane_font_fira_mono_bold, sorvane_font_fira_mono_bold_end},
};

// Each face lives in an anonymous memory file for the rest of the run: fontconfig and FreeType
// open fonts by path, and /proc/self/fd/N is one that nothing else can reach or leave behind.
struct FontFiles {
  std::string paths[std::size(kFonts)];
  bool ready = false;
};

FontFiles make_font_files() {
  FontFiles files;
  for (std::size_t i = 0; i < std::size(kFonts); ++i) {
    const BundledFont& font = kFonts[i];
    int fd = memfd_create(font.name, MFD_CLOEXEC);
    if (fd < 0) return files;
    std::span<const unsigned char> bytes(font.begin, font.end);
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n <= 0) {
        ::close(fd);
        return files;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    files.paths[i] = "/proc/self/fd/" + std::to_string(fd);
  }
  files.ready = true;
  return files;
}

}  // namespace

void ensure_bundled_fonts() {
  struct Registration {
    FontFiles files;
    bool made = false;
    FcConfig* registered_in = nullptr;
  };
  static PoisonableMutex<Registration> registration;
  auto locked = registration.lock_ignoring_poison();
  auto& [files, made, registered_in] = *locked;
  if (!made) {
    files = make_font_files();
    made = true;
    if (!files.ready) std::fprintf(stderr, "bundled fonts: could not keep the Fira faces in memory files\n");
  }
  if (!files.ready) return;
  FcConfig* current = FcConfigGetCurrent();
  if (current == registered_in) return;
  for (const std::string& path : files.paths) {
    if (!FcConfigAppFontAddFile(current, reinterpret_cast<const FcChar8*>(path.c_str()))) {
      std::fprintf(stderr, "bundled fonts: fontconfig did not take %s\n", path.c_str());
    }
  }
  // Held, so that a replacement configuration can never reuse this one's address unnoticed.
  FcConfigReference(current);
  if (registered_in) FcConfigDestroy(registered_in);
  registered_in = current;
}

}  // namespace sorvane
