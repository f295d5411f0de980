// Starts a real WordPress from Debian's packages on loopback (wordpress_site.py) and talks to
// its control channel. Starting takes a while (a fresh database and a WordPress install), so a
// suite starts one for all of its tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peer_process.h"

namespace sorvane::testing {

/// A user of the site with an application password, written as WordPress shows it.
struct WordPressUser {
  std::string username;
  std::string password;
  std::string name;  // the display name as WordPress stores it (HTML-escaped)
};

class WordPressSite {
 public:
  WordPressSite()
      : process_({"/usr/bin/python3", (std::filesystem::path(__FILE__).parent_path() / "wordpress_site.py").string()},
                 std::chrono::seconds(60)) {
    auto ready = nlohmann::json::parse(process_.read_line());
    if (ready.contains("error")) {
      error_ = ready["error"].get<std::string>();
      return;
    }
    site_ = ready["site"];
    media_id_ = ready["media"]["id"];
    media_url_ = ready["media"]["url"];
    for (const auto& [role, user] : ready["users"].items()) {
      users_.emplace_back(role, WordPressUser{user["username"], user["password"], user["name"]});
    }
  }

  /// Why the site did not start; empty when it runs.
  const std::string& error() const { return error_; }
  /// "http://127.0.0.1:{port}".
  const std::string& site() const { return site_; }
  /// An image in the site's media library: its id and address.
  std::uint64_t media_id() const { return media_id_; }
  const std::string& media_url() const { return media_url_; }
  /// The user of a role ("author", "subscriber").
  const WordPressUser& user(const std::string& role) const {
    for (const auto& [r, u] : users_) {
      if (r == role) return u;
    }
    throw std::out_of_range("no user of role " + role);
  }

  /// The requests the site served since the last reset ("GET /?rest_route=... ").
  std::vector<std::string> requests() { return nlohmann::json::parse(process_.command("requests")); }
  void reset() { process_.command("reset"); }
  /// The post as WordPress keeps it: {status, title, content, tags (names), featured_media}.
  nlohmann::json post(std::uint64_t id) { return nlohmann::json::parse(process_.command("post " + std::to_string(id))); }
  /// Every tag of the site: [{id, name}].
  nlohmann::json tags() { return nlohmann::json::parse(process_.command("tags")); }

 private:
  PeerProcess process_;
  std::string error_;
  std::string site_;
  std::uint64_t media_id_ = 0;
  std::string media_url_;
  std::vector<std::pair<std::string, WordPressUser>> users_;
};

}  // namespace sorvane::testing
