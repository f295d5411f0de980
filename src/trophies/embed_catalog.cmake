# Compiles trophy_catalog.json into the target as a byte array, byte for byte.
# Also used by the fuzzing build, which compiles the statistics model on its own.
set(SORVANE_TROPHY_CATALOG ${CMAKE_CURRENT_LIST_DIR}/trophy_catalog.json)

function(sorvane_embed_trophy_catalog target)
  file(READ ${SORVANE_TROPHY_CATALOG} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/trophy_catalog_data.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT [[
// Generated from src/trophies/trophy_catalog.json; do not edit.
#include "trophies/trophy_catalog.h"

namespace sorvane::trophies::detail {
namespace {
constexpr unsigned char kBytes[] = {
@bytes@
};
static_assert(sizeof(kBytes) == kTrophyCatalogByteLength,
              "trophy_catalog.json changed length: update kTrophyCatalogByteLength on purpose");
}  // namespace

std::string_view embedded_trophy_catalog() {
  return {reinterpret_cast<const char*>(kBytes), sizeof(kBytes)};
}

}  // namespace sorvane::trophies::detail
]] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SORVANE_TROPHY_CATALOG})
  target_sources(${target} PRIVATE ${out})
endfunction()
