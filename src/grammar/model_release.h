// The published grammar model: where its files are downloaded from, what each must weigh and
// hash to, and the tag that marks a complete installation.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane::grammar {

/// One file of the release: its name in the model folder, the SHA-256 of the published file
/// (64 lower-case hexadecimal characters; empty when the build was given none) and its size.
struct GrammarFile {
  std::string name;
  std::string sha256;
  std::uint64_t size = 0;
};

inline constexpr std::string_view kEncoderFile = "encoder_model.onnx";
inline constexpr std::string_view kDecoderFile = "decoder_model.onnx";
inline constexpr std::string_view kTokenizerFile = "tokenizer.json";
inline constexpr std::string_view kVersionFile = "version.txt";

/// The release a build downloads. `grammar_files` is empty on a platform that has no runtime library
/// in the release; the checker then reports itself unsupported.
struct GrammarRelease {
  /// The https address that every file name is appended to (after a "/").
  std::string base_url;
  /// The text of `version.txt` once every file is in place.
  std::string model_tag;
  /// Encoder, decoder, tokenizer and the runtime library, in download order.
  std::vector<GrammarFile> grammar_files;
  /// Authorities trusted in place of the system's store (only a test release names one).
  std::optional<std::filesystem::path> ca_bundle;
  /// A connection that sends nothing for this long ends the download.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(60)};

  /// The sum of every file's expected size.
  std::uint64_t total_bytes() const;
  /// Whether every file has a digest of the right form and a size, so a download can be
  /// checked; a release that cannot be checked is never downloaded.
  bool verifiable() const;
  /// The runtime library's entry (the last one), none when the table is empty.
  const GrammarFile* runtime_file() const;
};

/// The release of this build: base address, sizes and digests from the build configuration,
/// with the runtime library of this platform; no files on a platform without one.
const GrammarRelease& builtin_grammar_release();

/// Reads a release description (JSON: baseUrl, modelTag, files [{name, sha256, size}],
/// optional caBundle and idleLimitMs) from a file. Only a test run of the program points it
/// at one, to download from a local release.
Result<GrammarRelease> read_grammar_release(const std::filesystem::path& file);

}  // namespace sorvane::grammar
