// A small grammar release built by the test: four files of random bytes with their digests,
// published by the loopback release server, and a model folder in a temporary home.
#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <random>
#include <string>

#include "grammar/grammar_state.h"
#include "grammar/model_release.h"
#include "peers/model_release_peer.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane::testing {

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(engine() & 0xFF);
  return out;
}

inline constexpr const char* kTestTag = "coedit-test+ort-test";
inline constexpr const char* kRuntimeName = "onnxruntime-linux-x86_64.so";

/// The four files of the test release; the encoder is large enough for progress reports.
struct ReleaseFiles {
  std::string encoder = random_bytes(1'300'000, 1);
  std::string decoder = random_bytes(200'000, 2);
  std::string tokenizer = random_bytes(30'000, 3);
  std::string runtime = random_bytes(90'000, 4);

  std::vector<std::pair<std::string, std::string>> named() const {
    return {{std::string(grammar::kEncoderFile), encoder},
            {std::string(grammar::kDecoderFile), decoder},
            {std::string(grammar::kTokenizerFile), tokenizer},
            {kRuntimeName, runtime}};
  }
};

/// The release table of `files` at `base`, trusting `ca`.
inline grammar::GrammarRelease release_of(const ReleaseFiles& files, std::string base, std::string ca) {
  grammar::GrammarRelease release;
  release.base_url = std::move(base);
  release.model_tag = kTestTag;
  for (const auto& [name, bytes] : files.named()) release.grammar_files.push_back({name, sha256_hex(bytes), bytes.size()});
  release.ca_bundle = std::move(ca);
  release.idle_limit = std::chrono::seconds(3);
  return release;
}

}  // namespace sorvane::testing
