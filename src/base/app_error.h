// The error of publishing, credential and grammar work, seen by the page only as its text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace sorvane {

/// Nine kinds, each with a fixed display text (see `app_error_display`).
class AppError {
 public:
  enum class Kind { Keyring, Http, MediumApi, NotAuthenticated, NotConnected, Message, ImageHost, Render, Grammar };

  static AppError keyring(std::string text) { return {Kind::Keyring, std::move(text)}; }
  static AppError http(std::string text) { return {Kind::Http, std::move(text)}; }
  static AppError medium_api(std::uint16_t status, std::string message) {
    return {Kind::MediumApi, std::move(message), status};
  }
  static AppError not_authenticated() { return {Kind::NotAuthenticated, {}}; }
  /// `platform` is the display name: "Ghost" or "WordPress".
  static AppError not_connected(std::string platform) { return {Kind::NotConnected, std::move(platform)}; }
  static AppError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static AppError image_host(std::string text) { return {Kind::ImageHost, std::move(text)}; }
  static AppError render(std::string text) { return {Kind::Render, std::move(text)}; }
  static AppError grammar(std::string text) { return {Kind::Grammar, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return text_; }
  std::uint16_t status() const { return status_; }

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string text, std::uint16_t status = 0)
      : kind_(kind), text_(std::move(text)), status_(status) {}
  Kind kind_;
  std::string text_;
  std::uint16_t status_;
};

/// Appends the display text of `error` to `sink`.
void app_error_display(const AppError& error, std::string& sink);
/// The display text as an owned string.
std::string to_string(const AppError& error);

}  // namespace sorvane
