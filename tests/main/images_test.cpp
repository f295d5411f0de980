#include "main/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/base64.h"
#include "base/selected_path.h"
#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/scripted_http_server.h"

namespace sorvane::images {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Run as "SORVANE_SAVE_IMAGE_IN=<folder> images... " (under strace, by the test below), this
// binary stores one image beside <folder>/essay.md as the command would, prints the answer and
// exits before any test runs.
constexpr const char* kSaveImageIn = "SORVANE_SAVE_IMAGE_IN";
[[maybe_unused]] const bool saved_image_and_exited = [] {
  const char* folder = std::getenv(kSaveImageIn);
  if (!folder) return false;
  AuthorizedPaths registry;
  std::string document = std::string(folder) + "/essay.md";
  auto handles = open_selected_file(document, fs::FileAccess::Read);
  if (!handles || !authorize_selected_path(registry, document, handles->file.get(), handles->folder.get())) {
    std::printf("could not register the folder\n");
    std::_Exit(3);
  }
  auto stored = save_local_image(registry, folder, "image.png", "bytes");
  std::printf("%s%s\n", stored ? "stored " : "failed ", stored ? stored->c_str() : stored.error().c_str());
  std::fflush(stdout);
  std::_Exit(0);
}();

// A document folder registered the way opening a document registers it.
class DocumentFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "sorvane-images-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    dir_ = root_ / "doc";
    stdfs::create_directories(dir_);
    write_file(dir_ / "essay.md", "# Essay");
    auto handles = open_selected_file((dir_ / "essay.md").string(), fs::FileAccess::Read);
    ASSERT_TRUE(handles) << handles.error();
    ASSERT_TRUE(authorize_selected_path(registry_, (dir_ / "essay.md").string(), handles->file.get(),
                                        handles->folder.get()));
  }
  void TearDown() override { stdfs::remove_all(root_); }

  std::string dir() const { return dir_.string(); }

  stdfs::path root_, dir_;
  AuthorizedPaths registry_;
};

TEST_F(DocumentFolder, StoresPastedImagesUnderFreeNames) {
  write_file(dir_ / "assets-placeholder", "");
  stdfs::create_directories(dir_ / "assets");
  write_file(dir_ / "assets/image-2.png", "older");
  EXPECT_EQ(*save_local_image(registry_, dir(), "image.png", "one"), "assets/image.png");
  EXPECT_EQ(*save_local_image(registry_, dir(), "image.png", "two"), "assets/image-3.png");
  EXPECT_EQ(*save_local_image(registry_, dir(), "image.png", "three"), "assets/image-4.png");
  EXPECT_EQ(read_file(dir_ / "assets/image-2.png"), "older");
  EXPECT_EQ(read_file(dir_ / "assets/image-3.png"), "two");
}

TEST_F(DocumentFolder, KeepsTheExtensionAsWritten) {
  EXPECT_EQ(*save_local_image(registry_, dir(), "Shot.PNG", "a"), "assets/Shot.PNG");
  EXPECT_EQ(*save_local_image(registry_, dir(), "Shot.PNG", "b"), "assets/Shot-2.PNG");
}

TEST_F(DocumentFolder, RefusesNamesThatAreNoImageNames) {
  for (const char* name : {"my image.png", ".png", "image", "report.pdf", "../x.png", "a/b.png", "\xff.png"}) {
    auto stored = save_local_image(registry_, dir(), name, "x");
    ASSERT_FALSE(stored) << name;
    EXPECT_EQ(stored.error(), "\"" + std::string(name) + "\" is not a valid image file name");
  }
  std::string at_limit = std::string(116, 'a') + ".png";
  EXPECT_TRUE(save_local_image(registry_, dir(), at_limit, "x"));
  EXPECT_FALSE(save_local_image(registry_, dir(), "a" + at_limit, "x"));
  EXPECT_TRUE(save_local_image(registry_, dir(), "Ünïcode_name-1.webp", "x"));
  // Scripts that write vowels and viramas as combining marks, and numbers in other scripts.
  for (const char* name : {"चित्र.png", "नमस्ते-१.jpg", "e\xCC\x81te\xCC\x81.gif", "தமிழ்.svg", "Ⅻ.bmp"}) {
    EXPECT_TRUE(is_valid_image_file_name(name)) << name;
  }
  for (const char* name : {"a\xE2\x80\x8B.png", "a\xC2\xA0" "b.png", "a+b.png", "smile\xF0\x9F\x99\x82.png"}) {
    EXPECT_FALSE(is_valid_image_file_name(name)) << name;
  }
}

TEST_F(DocumentFolder, StoresUpToTheSizeLimitExactly) {
  std::string bytes(kMaxPastedImageBytes, '\x89');
  EXPECT_TRUE(save_local_image(registry_, dir(), "big.png", bytes));
  bytes.push_back('x');
  auto refused = save_local_image(registry_, dir(), "bigger.png", bytes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The image is too large to keep next to the document");
  EXPECT_FALSE(stdfs::exists(dir_ / "assets/bigger.png"));
}

TEST_F(DocumentFolder, GivesUpAfterNineHundredNinetyNineNames) {
  stdfs::create_directories(dir_ / "assets");
  write_file(dir_ / "assets/p.gif", "");
  for (int n = 2; n <= 999; ++n) write_file(dir_ / ("assets/p-" + std::to_string(n) + ".gif"), "");
  auto stored = save_local_image(registry_, dir(), "p.gif", "x");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Could not find a free name for \"p.gif\"");
}

// The image's own flush comes first and the assets folder's last: strace fails the last fsync
// of a save, found by a dry run, in a run of this binary that only saves.
TEST_F(DocumentFolder, AnImageStoredBeforeTheFolderFlushFailedIsAnsweredAsStored) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  stdfs::create_directories(dir_ / "assets");
  auto run = [&](const std::string& strace_args) {
    std::string command = std::string(kSaveImageIn) + "='" + dir() + "' strace -qq -f " + strace_args + " " +
                          stdfs::read_symlink("/proc/self/exe").string() + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      ::pclose(pipe);
    }
    return out;
  };
  stdfs::path trace = root_ / "fsync.trace";
  EXPECT_EQ(run("-e trace=fsync -o '" + trace.string() + "'"), "stored assets/image.png\n");
  int fsyncs = 0;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) fsyncs += line.find("fsync(") != std::string::npos;
  ASSERT_GE(fsyncs, 2);
  stdfs::remove(dir_ / "assets/image.png");

  std::string out = run("-o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=" + std::to_string(fsyncs));
  EXPECT_NE(out.find("save image: stored assets/image.png, but could not flush the assets folder: "), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("stored assets/image.png\n")) << out;
  EXPECT_EQ(read_file(dir_ / "assets/image.png"), "bytes");
  // The next save of the same name is a second image, not a copy of a lost first.
  EXPECT_EQ(*save_local_image(registry_, dir(), "image.png", "again"), "assets/image-2.png");

  // A failed flush of the image itself stores nothing and says so.
  stdfs::remove(dir_ / "assets/image.png");
  out = run("-o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=" + std::to_string(fsyncs - 1));
  EXPECT_TRUE(out.ends_with("failed Could not write the image: Input/output error\n")) << out;
  EXPECT_FALSE(stdfs::exists(dir_ / "assets/image.png"));
}

TEST_F(DocumentFolder, RefusesFoldersNobodySelected) {
  auto stored = save_local_image(registry_, root_.string(), "a.png", "x");
  EXPECT_EQ(stored.error(), "Refusing to write outside a directory selected through Sorvane");
  auto read = read_local_image(registry_, "a.png", root_.string());
  EXPECT_EQ(read.error(), "Refusing to read outside a directory selected through Sorvane");
  EXPECT_EQ(read_local_image(registry_, "a.png", std::nullopt).error(),
            "Save or open the document before resolving local image paths");
}

TEST_F(DocumentFolder, NeverWritesThroughAnAssetsLinkOutOfTheFolder) {
  stdfs::create_directories(root_ / "elsewhere");
  stdfs::create_directory_symlink(root_ / "elsewhere", dir_ / "assets");
  auto stored = save_local_image(registry_, dir(), "a.png", "x");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().starts_with("Could not create the assets folder: ") ||
              stored.error().starts_with("Could not open the assets folder: "))
      << stored.error();
  EXPECT_TRUE(stdfs::is_empty(root_ / "elsewhere"));
}

TEST_F(DocumentFolder, ReadsImagesByRelativeOrAbsolutePathInsideTheFolder) {
  stdfs::create_directories(dir_ / "img");
  write_file(dir_ / "img/a.png", "PNG-bytes");
  for (std::string path : std::vector<std::string>{"img/a.png", "./img/./a.png", "img//a.png", (dir_ / "img/a.png").string()}) {
    auto bytes = read_local_image(registry_, path, dir());
    ASSERT_TRUE(bytes) << path << ": " << bytes.error();
    EXPECT_EQ(*bytes, "PNG-bytes");
  }
}

TEST_F(DocumentFolder, RefusesPathsThatLeaveTheFolder) {
  write_file(root_ / "secret.png", "no");
  struct Case {
    std::string path;
    const char* message;
  } cases[] = {
      {"../secret.png", "Local image paths cannot escape the selected document directory"},
      {"img/../../secret.png", "Local image paths cannot escape the selected document directory"},
      {(root_ / "secret.png").string(), "Refusing to read an image outside the selected document directory"},
      {(dir_ / "../secret.png").string(), "Local image paths cannot escape the selected document directory"},
      {(dir_ / "img/../../secret.png").string(), "Local image paths cannot escape the selected document directory"},
      {".", "Local image path is empty"},
      {"missing.png", "Could not resolve local image: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto bytes = read_local_image(registry_, c.path, dir());
    ASSERT_FALSE(bytes) << c.path;
    EXPECT_EQ(bytes.error(), c.message) << c.path;
  }
}

TEST_F(DocumentFolder, RefusesSymbolicLinks) {
  write_file(root_ / "outside.png", "no");
  stdfs::create_symlink(root_ / "outside.png", dir_ / "link.png");
  stdfs::create_directory_symlink(root_, dir_ / "up");
  for (const char* path : {"link.png", "up/outside.png"}) {
    auto bytes = read_local_image(registry_, path, dir());
    ASSERT_FALSE(bytes) << path;
    EXPECT_EQ(bytes.error(), "Refusing to follow symbolic links in a local image path") << path;
  }
}

TEST_F(DocumentFolder, NeverHangsOnAFifoOrReadsAFolder) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  stdfs::create_directories(dir_ / "folder.png");
  for (const char* path : {"pipe.png", "folder.png"}) {
    auto bytes = read_local_image(registry_, path, dir());
    ASSERT_FALSE(bytes) << path;
    EXPECT_TRUE(bytes.error().starts_with("Could not securely open local image: ")) << bytes.error();
  }
}

// ---- web images ---------------------------------------------------------------------------

bool nothing_forbidden(std::string_view) { return false; }

std::string reply(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

TEST(FetchImage, RefusesAddressesOfThisComputerAndPrivateNetworksWithoutARequest) {
  testing::ScriptedHttpServer server([](const std::string&, const auto& send) { send(reply("200 OK", "", "x")); });
  std::string port = std::to_string(server.port());
  for (std::string url : std::vector<std::string>{"http://LOCALHOST.:" + port + "/a.png", "http://127.0.0.1:" + port + "/a.png",
                          "http://[::1]:" + port + "/a.png", "http://[::ffff:10.1.2.3]/a.png",
                          "http://0x7f.1:" + port + "/a.png", "https://192.168.1.20/a.png", "http://0.0.0.0/",
                          "http://100.64.1.2/a.png", "http://[::127.0.0.1]:" + port + "/a.png",
                          "http://[64:ff9b::7f00:1]/a.png", "http://[2002:a00:1::]/a.png",
                          // Special-purpose blocks beyond private networks: site-local, benchmarking,
                          // documentation, multicast, broadcast, reserved, and the IETF's own.
                          "http://[fec0::1]/a.png", "http://198.18.0.1/a.png", "http://198.19.255.254/a.png",
                          "http://192.0.2.7/a.png", "http://[2001:db8::7]/a.png", "http://224.0.0.251/a.png",
                          "http://[ff02::1]/a.png", "http://255.255.255.255/a.png", "http://240.0.0.1/a.png",
                          "http://[::ffff:198.18.0.1]/a.png", "http://[64:ff9b::c612:1]/a.png",
                          "http://[2001:0:4136:e378:8000:63bf:3fff:fdd2]/a.png", "http://0.1.2.3/a.png"}) {
    auto bytes = fetch_image_bytes(url);
    ASSERT_FALSE(bytes) << url;
    EXPECT_EQ(bytes.error(), "Refusing to fetch an image from a private or loopback address") << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(FetchImage, RefusesANameThatResolvesToThisComputer) {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  auto bytes = fetch_image_bytes(std::string("http://") + name + "/a.png");
  if (bytes.error() == "Image URL is missing a host") GTEST_SKIP() << "no host name";
  if (bytes.error().starts_with("Could not download image")) GTEST_SKIP() << "host name does not resolve here";
  EXPECT_EQ(bytes.error(), "Refusing to fetch an image from a private or loopback address");
}

TEST(FetchImage, RefusesOtherSchemesAndBadAddresses) {
  EXPECT_EQ(fetch_image_bytes("ftp://example.org/a.png").error(), "Only http(s) image URLs can be embedded in a PDF");
  EXPECT_EQ(fetch_image_bytes("not a url").error(), "Invalid image URL");
  EXPECT_EQ(fetch_image_bytes("data:image/png;base64,AAAA").error(), "Only http(s) image URLs can be embedded in a PDF");
}

TEST(FetchImage, ChecksTheAddressActuallyConnectedNotOnlyTheResolvedOne) {
  testing::ScriptedHttpServer server([](const std::string&, const auto& send) { send(reply("200 OK", "", "x")); });
  // Allows the address while the name is checked, forbids it when the connection is made: a
  // name that resolved elsewhere the first time is caught at the connection.
  int calls = 0;
  AddressFilter rebinding = [&calls](std::string_view) { return ++calls > 2; };
  auto bytes = fetch_image_bytes(server.url("/a.png"), rebinding);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "Refusing to fetch an image from a private or loopback address");
  EXPECT_TRUE(server.requests().empty());
}

TEST(FetchImage, DownloadsTheBodyWithOurUserAgent) {
  testing::ScriptedHttpServer server([](const std::string&, const auto& send) {
    send(reply("200 OK", "Content-Type: image/png\r\nContent-Length: 5\r\n", "\x89PNG\n"));
  });
  auto bytes = fetch_image_bytes(server.url("/a.png"), nothing_forbidden);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, "\x89PNG\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("User-Agent: Sorvane/1.1\r\n"), std::string::npos);
}

TEST(FetchImage, AnswersRedirectsAndErrorStatusesWithTheirMessages) {
  struct Case {
    std::string status;
    const char* message;
  } cases[] = {
      {"301 Moved Permanently", "Image server returned a redirect, which is not followed"},
      {"404 Not Found", "Image download failed with status 404 Not Found"},
      {"599 Whatever", "Image download failed with status 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    testing::ScriptedHttpServer server([&c](const std::string&, const auto& send) {
      send(reply(c.status, "Location: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n", ""));
    });
    auto bytes = fetch_image_bytes(server.url("/a.png"), nothing_forbidden);
    ASSERT_FALSE(bytes) << c.status;
    EXPECT_EQ(bytes.error(), c.message);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(FetchImage, AcceptsExactlyTheSizeLimitAndCutsOffMore) {
  const std::string exact(kMaxDownloadedImageBytes, 'i');
  testing::ScriptedHttpServer declared([&](const std::string& request, const auto& send) {
    bool big = request.starts_with("GET /big");
    send(reply("200 OK", "Content-Length: " + std::to_string(exact.size() + big) + "\r\n", ""));
    send(exact);
    if (big) send("!");
  });
  auto bytes = fetch_image_bytes(declared.url("/exact.png"), nothing_forbidden);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), kMaxDownloadedImageBytes);
  EXPECT_EQ(fetch_image_bytes(declared.url("/big.png"), nothing_forbidden).error(),
            "Image is too large to embed in a PDF");

  // Without a declared length the download stops once the running total passes the limit.
  testing::ScriptedHttpServer undeclared([&](const std::string&, const auto& send) {
    send(reply("200 OK", "", ""));
    for (int i = 0; i < 20 && send(std::string(1 << 20, 'u')); ++i) {
    }
  });
  EXPECT_EQ(fetch_image_bytes(undeclared.url("/a.png"), nothing_forbidden).error(),
            "Image is too large to embed in a PDF");
}

TEST(FetchImage, IgnoresProxySettingsOfTheEnvironment) {
  testing::ScriptedHttpServer server([](const std::string&, const auto& send) {
    send(reply("200 OK", "Content-Length: 2\r\n", "ok"));
  });
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  auto bytes = fetch_image_bytes(server.url("/a.png"), nothing_forbidden);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, "ok");
}

}  // namespace
}  // namespace sorvane::images
