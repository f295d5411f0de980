// The web view's compositing: without GL where the only GL is a software rasterizer.
#include "shell/compositing.h"

#include <gtest/gtest.h>



namespace sorvane::shell {
namespace {

GlDevice hardware(GdkDisplay*) { return GlDevice::Hardware; }
GlDevice software(GdkDisplay*) { return GlDevice::Software; }
GlDevice missing(GdkDisplay*) { return GlDevice::Missing; }
GlDevice never_asked(GdkDisplay*) {
  ADD_FAILURE() << "a forced choice asks nothing of the display";
  return GlDevice::Missing;
}

TEST(Compositing, FollowsTheDisplaysGlDeviceUnlessTheEnvironmentForcesIt) {
  struct Case {
    const char* forced;
    GlDevice (*probe)(GdkDisplay*);
    Compositing expected;
  };
  const Case cases[] = {
      {nullptr, hardware, Compositing::Default},
      {nullptr, software, Compositing::Software},
      {nullptr, missing, Compositing::Software},
      {"", software, Compositing::Software},
      {"anything", hardware, Compositing::Default},
      {"gpu", never_asked, Compositing::Gpu},
      {"software", never_asked, Compositing::Software},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced ? c.forced : "(unset)");
    EXPECT_EQ(compositing_for(c.forced, c.probe, nullptr), c.expected);
  }
}

// The test display (Xvfb) has only Mesa's software rasterizer. (Whether WebKit then paints without
// GL is not visible in this process: its tests turn GL compositing off for the whole process.)
TEST(Compositing, TheSoftwareRasterizerOfTheDisplayIsRecognised) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  EXPECT_EQ(gl_device_of(gdk_display_get_default()), GlDevice::Software);
  EXPECT_EQ(gl_device_of(nullptr), GlDevice::Missing);
}

}  // namespace
}  // namespace sorvane::shell
