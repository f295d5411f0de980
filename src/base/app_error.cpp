#include "base/app_error.h"

namespace sorvane {

void app_error_display(const AppError& error, std::string& sink) {
  const std::string& text = error.payload();
  switch (error.kind()) {
    case AppError::Kind::Keyring: sink += "keyring error: " + text; break;
    case AppError::Kind::Http: sink += "http error: " + text; break;
    case AppError::Kind::MediumApi:
      sink += "medium api error (" + std::to_string(error.status()) + "): " + text;
      break;
    case AppError::Kind::NotAuthenticated: sink += "not authenticated: medium token is not set"; break;
    case AppError::Kind::NotConnected:
      sink += text + " is not connected: connect it in Settings (the gear in the title bar)";
      break;
    case AppError::Kind::Message: sink += text; break;
    case AppError::Kind::ImageHost: sink += "image host error: " + text; break;
    case AppError::Kind::Render: sink += "render error: " + text; break;
    case AppError::Kind::Grammar: sink += "grammar checker: " + text; break;
  }
}

std::string to_string(const AppError& error) {
  std::string text;
  app_error_display(error, text);
  return text;
}

}  // namespace sorvane
