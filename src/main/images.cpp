#include "main/images.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/quoted_input.h"
#include "base/capability_fs.h"
#include "base/http_client.h"
#include "base/http_status.h"
#include "base/ip_ranges.h"
#include "base/product.h"
#include "base/url.h"
#include "base/utf8.h"
#include "base/selected_path.h"

namespace sorvane::images {
namespace {

constexpr const char* kPrivateRefusal = "Refusing to fetch an image from a private or loopback address";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The parts of an image path below the document's folder, or the message that refuses it. An
// absolute path loses its part up to the folder and is then walked like a relative one, so a
// ".." after the folder escapes as plainly as one at the start.
Result<std::string> relative_image_path(std::string_view path, std::string_view base_dir) {
  std::string below;
  std::string_view rest = path;
  if (path.starts_with('/')) {
    std::string path_key = selected_path_key(path);
    std::string base_key = selected_path_key(base_dir);
    if (!selected_path_within(path_key, base_key)) {
      return fail("Refusing to read an image outside the selected document directory");
    }
    std::size_t skip = base_key.ends_with('/') ? base_key.size() : base_key.size() + 1;
    below = path_key.substr(std::min(path_key.size(), skip));
    rest = below;
  }
  std::string kept;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail("Local image paths cannot escape the selected document directory");
    if (!kept.empty()) kept += '/';
    kept.append(part);
  }
  return kept;
}

// Whether some component of `relative` beneath `dir` is a symbolic link (the open refuses
// links; this tells that refusal apart from a missing file).
bool passes_through_link(int dir, std::string_view relative) {
  for (std::size_t end = 0; end != std::string_view::npos;) {
    end = relative.find('/', end + 1);
    auto st = fs::stat_beneath(dir, relative.substr(0, end), fs::Follow::No);
    if (st && S_ISLNK(st->st_mode)) return true;
    if (!st && !st.error().is(ELOOP)) return false;
  }
  return false;
}

// Letters in the Unicode sense are the Alphabetic property with the marks that scripts such as
// Devanagari write their vowels and viramas with; digits are every numeric character.
bool is_image_name_char(UChar32 c) {
  if (c == '-' || c == '.' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto category = U_GET_GC_MASK(c);
  return (category & (U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

Result<std::string> read_local_image(AuthorizedPaths& registry, std::string_view path,
                                     const std::optional<std::string>& base_dir) {
  if (!base_dir) return fail("Save or open the document before resolving local image paths");
  auto folder = selected_directory(registry, *base_dir);
  if (!folder) return fail("Refusing to read outside a directory selected through Sorvane");
  auto relative = TRY(relative_image_path(path, *base_dir));
  if (relative.empty()) return fail("Local image path is empty");

  auto st = fs::stat_beneath(folder->get(), relative, fs::Follow::No);
  if (!st) {
    if (st.error().is(ELOOP) || passes_through_link(folder->get(), relative)) {
      return fail("Refusing to follow symbolic links in a local image path");
    }
    return fail("Could not resolve local image: " + st.error().message());
  }
  if (S_ISLNK(st->st_mode)) return fail("Refusing to follow symbolic links in a local image path");
  auto file = fs::open_file_beneath(folder->get(), relative, fs::FileAccess::Read);
  if (!file) return fail("Could not securely open local image: " + file.error().message());
  // Bounded by the largest image the editor stores beside a document, so that a huge or
  // sparse file never exhausts memory.
  auto too_large = [&] { return fail(quoted_input(path) + " is too large to open in the editor"); };
  auto file_stat = fs::stat_fd(file->get());
  if (!file_stat) return fail("Could not read local image: " + file_stat.error().message());
  if (static_cast<std::uint64_t>(file_stat->st_size) > kMaxPastedImageBytes) return too_large();
  auto bytes = fs::read_all(file->get(), kMaxPastedImageBytes);
  if (!bytes && bytes.error().is(EFBIG)) return too_large();
  if (!bytes) return fail("Could not read local image: " + bytes.error().message());
  return std::move(*bytes);
}

bool is_valid_image_file_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || name.starts_with('.') || name.size() > kMaxImageNameBytes) return false;
  if (!utf8::is_valid(name)) return false;
  for (int32_t i = 0, length = static_cast<int32_t>(name.size()); i < length;) {
    UChar32 c;
    U8_NEXT(name.data(), i, length, c);
    if (c < 0 || !is_image_name_char(c)) return false;
  }
  std::string extension = lower_ascii(name.substr(dot + 1));
  return std::find(std::begin(kLocalImageExtensions), std::end(kLocalImageExtensions), extension) !=
         std::end(kLocalImageExtensions);
}

Result<std::string> save_local_image(AuthorizedPaths& registry, std::string_view base_dir,
                                     std::string_view file_name, std::string_view bytes) {
  if (!is_valid_image_file_name(file_name)) {
    return fail(quoted_input(file_name) + " is not a valid image file name");
  }
  if (bytes.size() > kMaxPastedImageBytes) return fail("The image is too large to keep next to the document");
  auto folder = selected_directory(registry, base_dir);
  if (!folder) return fail("Refusing to write outside a directory selected through Sorvane");

  if (auto made = fs::make_directories_beneath(folder->get(), kAssetsFolder); !made) {
    return fail("Could not create the assets folder: " + made.error().message());
  }
  auto assets = fs::open_directory_beneath(folder->get(), kAssetsFolder);
  if (!assets) return fail("Could not open the assets folder: " + assets.error().message());

  auto dot = file_name.rfind('.');
  std::string_view stem = file_name.substr(0, dot), extension = file_name.substr(dot + 1);
  std::vector<std::string> candidates;
  candidates.reserve(kMaxNameCandidates);
  candidates.emplace_back(file_name);
  for (int n = 2; n <= kMaxNameCandidates; ++n) {
    candidates.push_back(std::string(stem) + "-" + std::to_string(n) + "." + std::string(extension));
  }
  // Written whole first: the document never points at a half-written image.
  auto stored = fs::create_file_atomically(assets->get(), candidates, bytes, 0644);
  if (stored) return "assets/" + stored->name;
  using Step = fs::CreateFileError::Step;
  const auto& error = stored.error();
  if (error.step == Step::Create && error.error.is(EEXIST)) {
    return fail("Could not find a free name for \"" + std::string(file_name) + "\"");
  }
  if (error.step == Step::Create) return fail("Could not save the image: " + error.error.message());
  if (error.step == Step::FlushFolder) {
    // The image is stored whole under its name, and the document may point at it; only the
    // folder's new entry may not survive a crash of the system. Answering a failure here would
    // have the page store it once more under the next free name.
    std::fprintf(stderr, "save image: stored assets/%s, but could not flush the assets folder: %s\n",
                 error.name.c_str(), error.error.message().c_str());
    return "assets/" + error.name;
  }
  return fail("Could not write the image: " + error.error.message());
}

Result<std::string> fetch_image_bytes(std::string_view url_text, const AddressFilter& forbidden) {
  auto url = Url::parse(url_text);
  if (!url) return fail("Invalid image URL");
  if (url->scheme() != "http" && url->scheme() != "https") {
    return fail("Only http(s) image URLs can be embedded in a PDF");
  }
  if (!url->host() || url->host()->empty()) return fail("Image URL is missing a host");

  std::string host = *url->host();
  while (host.ends_with('.')) host.pop_back();
  if (lower_ascii(host) == "localhost") return fail(kPrivateRefusal);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (forbidden(host)) return fail(kPrivateRefusal);

  // A name is resolved first: any private address among its answers refuses the fetch. The
  // connection itself is checked again below, since a name may resolve differently the
  // second time (DNS rebinding).
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
    bool refused = false;
    for (addrinfo* a = found; a && !refused; a = a->ai_next) {
      char ip[NI_MAXHOST];
      if (getnameinfo(a->ai_addr, a->ai_addrlen, ip, sizeof ip, nullptr, 0, NI_NUMERICHOST) == 0) {
        refused = forbidden(ip);
      }
    }
    freeaddrinfo(found);
    if (refused) return fail(kPrivateRefusal);
  }

  http::ClientOptions options;
  options.user_agent = std::string(product::kImageUserAgent);
  options.timeout = std::chrono::seconds(20);
  options.redirects = http::RedirectPolicy::None;
  options.use_environment_proxy = false;
  options.peer_check = [&forbidden](std::string_view ip) -> std::optional<std::string> {
    if (forbidden(ip)) return std::string(kPrivateRefusal);
    return std::nullopt;
  };
  auto client = http::Client::create(std::move(options));
  if (!client) return fail("Could not build image downloader: " + client.error());

  std::string body;
  std::optional<std::string> refusal;
  bool head_seen = false;
  auto on_head = [&](const http::ResponseHead& head) {
    head_seen = true;
    if (head.status >= 300 && head.status < 400) {
      refusal = "Image server returned a redirect, which is not followed";
    } else if (head.status < 200 || head.status >= 300) {
      refusal = "Image download failed with status " + http::status_with_reason(head.status);
    } else if (auto length = head.header("Content-Length")) {
      try {
        if (std::stoull(*length) > kMaxDownloadedImageBytes) refusal = "Image is too large to embed in a PDF";
      } catch (const std::exception&) {
      }
    }
    return !refusal;
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxDownloadedImageBytes) {
      refusal = "Image is too large to embed in a PDF";
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto request = http::Request(http::Method::Get, *url);
  auto result = client->stream(request, on_head, on_chunk);
  if (refusal) return fail(*refusal);
  if (!result) {
    if (result.error() == kPrivateRefusal) return fail(kPrivateRefusal);
    return fail((head_seen ? "Could not read image bytes: " : "Could not download image: ") + result.error());
  }
  return body;
}

}  // namespace sorvane::images
