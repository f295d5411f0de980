// Build-time tool: packs the page's built files into the executable.
//
//   sorvane-embed-assets <dist folder> <output folder> <cache folder>
//
// Every file beneath the dist folder is compressed as one Brotli stream (quality 11) and
// appended to <output>/assets.bin; <output>/assets_table.cpp lists each URL path with its
// offset, sizes and, for scripts, the SHA-256 source expression of the policy;
// <output>/assets_blob.S pulls the blob in with .incbin so that no compiler ever parses it.
// Compressed streams are cached by content hash, so an unchanged page costs a hash per file.
// A missing dist folder gives an empty table (the program then answers 404 for every path).
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // URL path, beginning with "/"
  fs::path file;
  std::string bytes;
  std::string compressed;
  std::string script_hash;  // 'sha256-…' for scripts, empty otherwise
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& file, const std::string& text) {
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, file);
}

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

std::string brotli(const std::string& bytes, bool text) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

bool is_text(const std::string& path) {
  for (const char* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"}) {
    if (path.ends_with(ext)) return true;
  }
  return false;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: sorvane-embed-assets <dist> <output> <cache>\n";
    return 2;
  }
  try {
    fs::path dist = argv[1], output = argv[2], cache = argv[3];
    fs::create_directories(output);
    fs::create_directories(cache);

    std::vector<Entry> entries;
    if (fs::is_directory(dist)) {
      for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) continue;
        std::string rel = fs::relative(item.path(), dist).generic_string();
        entries.push_back(Entry{"/" + rel, item.path(), {}, {}, {}});
      }
    } else {
      std::cerr << "sorvane-embed-assets: " << dist << " does not exist; the page will be missing\n";
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> errors(std::max(1u, std::thread::hardware_concurrency()));
    for (size_t w = 0; w < errors.size(); ++w) {
      workers.emplace_back([&, w] {
        try {
          for (size_t i; (i = next++) < entries.size();) {
            Entry& e = entries[i];
            e.bytes = read_file(e.file);
            std::string digest = sha256(e.bytes);
            if (e.path.ends_with(".js") || e.path.ends_with(".mjs")) e.script_hash = "'sha256-" + base64(digest) + "'";
            fs::path cached = cache / (hex(digest) + ".br");
            if (fs::exists(cached)) {
              e.compressed = read_file(cached);
            } else {
              e.compressed = brotli(e.bytes, is_text(e.path));
              write_file(cached, e.compressed);
            }
          }
        } catch (...) {
          errors[w] = std::current_exception();
        }
      });
    }
    for (auto& t : workers) t.join();
    for (auto& error : errors) {
      if (error) std::rethrow_exception(error);
    }

    std::string blob;
    std::ostringstream table;
    table << "// Generated by sorvane-embed-assets from the page's build output. Do not edit.\n"
             "#include \"shell/embedded_assets.h\"\n\n"
             "extern \"C\" const unsigned char sorvane_assets_blob[];\n\n"
             "namespace sorvane::shell {\nnamespace {\n"
             "struct Row { const char* path; unsigned long offset, compressed, size; const char* script_hash; };\n"
             "constexpr Row kRows[] = {\n";
    for (const Entry& e : entries) {
      table << "    {" << cpp_string(e.path) << ", " << blob.size() << "ul, " << e.compressed.size() << "ul, "
            << e.bytes.size() << "ul, " << (e.script_hash.empty() ? "nullptr" : cpp_string(e.script_hash)) << "},\n";
      blob += e.compressed;
    }
    if (entries.empty()) table << "    {nullptr, 0, 0, 0, nullptr},\n";
    table << "};\n}  // namespace\n\n"
             "const std::vector<EmbeddedAsset>& embedded_assets() {\n"
             "  static const std::vector<EmbeddedAsset> assets = [] {\n"
             "    std::vector<EmbeddedAsset> out;\n"
             "    for (const Row& row : kRows) {\n"
             "      if (!row.path) continue;\n"
             "      out.push_back(EmbeddedAsset{row.path,\n"
             "          std::span<const unsigned char>(sorvane_assets_blob + row.offset, row.compressed), row.size,\n"
             "          row.script_hash ? std::string_view(row.script_hash) : std::string_view()});\n"
             "    }\n"
             "    return out;\n"
             "  }();\n"
             "  return assets;\n"
             "}\n\n}  // namespace sorvane::shell\n";
    blob += std::string(1, '\0');  // never an empty .incbin
    write_file(output / "assets.bin", blob);
    write_file(output / "assets_table.cpp", table.str());
    std::string assembly = "    .section .rodata\n    .global sorvane_assets_blob\n    .balign 16\nsorvane_assets_blob:\n    .incbin \"" +
                           (output / "assets.bin").string() + "\"\n    .section .note.GNU-stack,\"\",@progbits\n";
    write_file(output / "assets_blob.S", assembly);
    std::cerr << "sorvane-embed-assets: " << entries.size() << " files\n";
  } catch (const std::exception& error) {
    std::cerr << "sorvane-embed-assets: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
