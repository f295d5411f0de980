// The web view's compositing: without GL where the only GL is a software rasterizer.
#include "shell/compositing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>


namespace sorvane::shell {
namespace {

GlDevice hardware(GdkDisplay*) { return GlDevice::Hardware; }
GlDevice software(GdkDisplay*) { return GlDevice::Software; }
GlDevice missing(GdkDisplay*) { return GlDevice::Missing; }
GlDevice never_asked(GdkDisplay*) {
  ADD_FAILURE() << "a forced choice asks nothing of the display";
  return GlDevice::Missing;
}

TEST(Compositing, FollowsTheDisplaysGlDeviceUnlessTheEnvironmentOrTheMachineSettlesIt) {
  struct Case {
    const char* forced;
    bool gpu_device;
    GlDevice (*probe)(GdkDisplay*);
    Compositing expected;
  };
  const Case cases[] = {
      {nullptr, true, hardware, Compositing::Default},
      {nullptr, true, software, Compositing::Software},
      {nullptr, true, missing, Compositing::Software},
      {"", true, software, Compositing::Software},
      {"anything", true, hardware, Compositing::Default},
      {"gpu", true, never_asked, Compositing::Gpu},
      {"software", true, never_asked, Compositing::Software},
      // Without a GPU device there is no GPU to ask about, unless the environment says otherwise.
      {nullptr, false, never_asked, Compositing::Software},
      {"gpu", false, never_asked, Compositing::Gpu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forced ? c.forced : "(unset)") + (c.gpu_device ? ", a GPU device" : ", none"));
    EXPECT_EQ(compositing_for(c.forced, c.gpu_device, c.probe, nullptr), c.expected);
    auto early = compositing_without_display(c.forced, c.gpu_device);
    if (c.probe == never_asked) EXPECT_EQ(early, c.expected);
    else EXPECT_EQ(early, std::nullopt);
  }
}

TEST(Compositing, AGpuIsFoundByItsRenderNodeOrNvidiasControlDevice) {
  auto folder = std::filesystem::temp_directory_path() / ("sorvane-dev-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "dri");
  std::ofstream(folder / "dri" / "card0").put('\n');
  EXPECT_FALSE(has_gpu_device(folder));
  std::ofstream(folder / "dri" / "renderD128").put('\n');
  EXPECT_TRUE(has_gpu_device(folder));
  std::filesystem::remove_all(folder / "dri");
  EXPECT_FALSE(has_gpu_device(folder));
  std::ofstream(folder / "nvidiactl").put('\n');
  EXPECT_TRUE(has_gpu_device(folder));
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(has_gpu_device(folder));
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
