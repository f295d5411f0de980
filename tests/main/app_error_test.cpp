#include "main/app_error.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(AppError, DisplaysEachKindWithItsFixedText) {
  struct Case {
    AppError error;
    const char* text;
  } cases[] = {
      {AppError::keyring("no session bus"), "keyring error: no session bus"},
      {AppError::http("timed out"), "http error: timed out"},
      {AppError::medium_api(401, "Unauthorized"), "medium api error (401): Unauthorized"},
      {AppError::not_authenticated(), "not authenticated: medium token is not set"},
      {AppError::not_connected("WordPress"),
       "WordPress is not connected: connect it in Settings (the gear in the title bar)"},
      {AppError::message("The site address is not valid."), "The site address is not valid."},
      {AppError::message(""), ""},
      {AppError::image_host("upload refused"), "image host error: upload refused"},
      {AppError::render("bad svg"), "render error: bad svg"},
      {AppError::grammar("model missing"), "grammar checker: model missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

TEST(AppError, DisplayAppendsToTheSink) {
  std::string sink = "publish: ";
  app_error_display(AppError::http("reset"), sink);
  EXPECT_EQ(sink, "publish: http error: reset");
}

}  // namespace
}  // namespace sorvane
