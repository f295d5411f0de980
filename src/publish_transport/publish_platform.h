// The platforms a post can go to, as the page names them.
#pragma once

#include <string_view>

namespace sorvane {

/// The `platform` argument of the publishing commands: "medium", "wordpress" or "ghost".
enum class PublishPlatform { Medium, WordPress, Ghost };

/// "Medium", "WordPress" or "Ghost", as messages show the platform.
constexpr std::string_view platform_display_name(PublishPlatform platform) {
  switch (platform) {
    case PublishPlatform::Medium: return "Medium";
    case PublishPlatform::WordPress: return "WordPress";
    case PublishPlatform::Ghost: return "Ghost";
  }
  return "WordPress";
}

}  // namespace sorvane
