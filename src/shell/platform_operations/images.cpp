// Images, held as resources: made from RGBA bytes, decoded from a file's bytes or read from a
// path, and read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "base/base64.h"
#include "shell/glib_owned.h"
#include "shell/platform_operations/operation.h"
#include "shell/platform_operations/resources.h"

namespace sorvane::shell::platform {
namespace {

// Largest image the page may make or decode: 16384 × 16384 pixels, and files up to 64 MiB.
constexpr std::int64_t kMostPixels = 16384LL * 16384LL;
constexpr std::int64_t kMostImageFileBytes = 64LL << 20;

// Bytes as the page sends them: Base64 text, or a list of numbers 0..255.
Result<std::string> bytes_arg(const JsonRecord& args, std::string_view key) {
  const Json* found = args.find(key);
  if (!found) return fail(std::string(key) + " is missing");
  const Json& value = *found;
  if (value.is_string()) return base64_decode(value.get_ref<const std::string&>());
  if (!value.is_array()) return fail(std::string(key) + " must be Base64 text or a list of bytes");
  std::string bytes;
  bytes.reserve(value.size());
  for (const Json& b : value) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail(std::string(key) + " holds a value that is no byte");
    bytes.push_back(static_cast<char>(b.get<std::uint64_t>()));
  }
  return bytes;
}

Result<Image> image_of_pixbuf(GdkPixbuf* decoded) {
  ObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded))
                                                                 : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!pixbuf) return fail("the image could not be converted to RGBA");
  Image image;
  image.width = gdk_pixbuf_get_width(pixbuf.get());
  image.height = gdk_pixbuf_get_height(pixbuf.get());
  int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    image.rgba.append(reinterpret_cast<const char*>(pixels + static_cast<std::ptrdiff_t>(y) * stride),
                      static_cast<std::size_t>(image.width) * 4);
  }
  return image;
}

// Decodes PNG, JPEG, ICO and the other formats the system's image loaders read.
Result<Image> decode_image(std::string_view bytes) {
  ObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer) {
                     if (static_cast<std::int64_t>(width) * height > kMostPixels) gdk_pixbuf_loader_set_size(self, 1, 1);
                   }),
                   nullptr);
  ErrorOwner error;
  bool read =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), out_param(error));
  read = read && gdk_pixbuf_loader_close(loader.get(), out_param(error));
  if (!read) {
    std::string why = error ? error->message : "unknown format";
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return fail("Could not read the image: " + why);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? image_of_pixbuf(pixbuf) : Result<Image>(fail("Could not read the image: no picture in it"));
}

// Reads a regular file without following a FIFO or a device into a wait, up to the size limit.
Result<std::string> read_image_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail("Could not open " + path + ": " + g_strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("Could not read " + path + ": not a regular file");
  }
  if (info.st_size > kMostImageFileBytes) {
    ::close(fd);
    return fail("Could not read " + path + ": larger than 64 MiB");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::string why = g_strerror(errno);
      ::close(fd);
      return fail("Could not read " + path + ": " + why);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::int64_t>(bytes.size()) > kMostImageFileBytes) {
      ::close(fd);
      return fail("Could not read " + path + ": larger than 64 MiB");
    }
  }
  ::close(fd);
  return bytes;
}

void answer_image(Resources& resources, Result<Image> image, Responder& reply) {
  if (!image) {
    reply.reject(OrderedJson(image.error()));
    return;
  }
  reply.resolve(OrderedJson(resources.add(std::move(*image))));
}

void new_image(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  auto rgba = bytes_arg(args, "rgba");
  auto width = args.number_if("width"), height = args.number_if("height");
  if (!rgba) {
    reply.reject(OrderedJson("Could not make the image: " + rgba.error()));
    return;
  }
  if (!width || !height || *width < 1 || *height < 1 || *width * *height > static_cast<double>(kMostPixels) ||
      *width != static_cast<double>(static_cast<int>(*width)) || *height != static_cast<double>(static_cast<int>(*height))) {
    reply.reject(OrderedJson("Could not make the image: width and height must be whole numbers above 0"));
    return;
  }
  Image image{static_cast<int>(*width), static_cast<int>(*height), std::move(*rgba)};
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    reply.reject(OrderedJson("Could not make the image: the RGBA data does not hold width × height × 4 bytes"));
    return;
  }
  answer_image(platform.resources(), std::move(image), reply);
}

void image_from_bytes(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  auto bytes = bytes_arg(args, "bytes");
  if (!bytes) {
    reply.reject(OrderedJson("Could not read the image: " + bytes.error()));
    return;
  }
  answer_image(platform.resources(), decode_image(*bytes), reply);
}

void image_from_path(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  std::string path = args.text_if("path").value_or("");
  if (path.empty() || !std::filesystem::path(path).is_absolute()) {
    reply.reject(OrderedJson("Could not read the image: the path must be absolute"));
    return;
  }
  auto bytes = read_image_file(path);
  if (!bytes) {
    reply.reject(OrderedJson(bytes.error()));
    return;
  }
  answer_image(platform.resources(), decode_image(*bytes), reply);
}

// Runs `read` with the image the arguments name, or answers that the id is invalid.
Operation on_image(std::function<OrderedJson(const Image&)> read) {
  return [read = std::move(read)](PlatformOperations& platform, const JsonRecord& args, Responder reply) {
    auto id = resource_id(args);
    auto image = id ? platform.resources().image(*id) : nullptr;
    if (!image) {
      reply.reject(OrderedJson(invalid_resource(args)));
      return;
    }
    reply.resolve(read(*image));
  };
}

}  // namespace

std::vector<Entry> image_operations() {
  return {
      does("plugin:image|new", new_image),
      does("plugin:image|from_bytes", image_from_bytes),
      does("plugin:image|from_path", image_from_path),
      does("plugin:image|rgba", on_image([](const Image& image) { return OrderedJson(base64_encode(image.rgba)); })),
      does("plugin:image|size", on_image([](const Image& image) { return size(image.width, image.height); })),
  };
}

}  // namespace sorvane::shell::platform
