#include <gtest/gtest.h>

#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using testing::HeadlessApp;
using testing::TempHome;

TEST(OpenExternal, HandsOnlyWebAndMailAddressesToTheSystemInTheirNormalForm) {
  struct Case {
    const char* url;
    bool ok;
    const char* answer;  // the launched address, or the error text
  } cases[] = {
      {"HTTPS://Example.COM", true, "https://example.com/"},
      {"http://example.com/a b?q=1#top", true, "http://example.com/a%20b?q=1#top"},
      {"https://example.com:443/x/../y", true, "https://example.com/y"},
      {"https://example.com:8443", true, "https://example.com:8443/"},
      {"  https://example.com/\t ", true, "https://example.com/"},
      {"https://bücher.example/", true, "https://xn--bcher-kva.example/"},
      {"http://0x7f.1/", true, "http://127.0.0.1/"},
      {"http://[0:0::1]:80/x", true, "http://[::1]/x"},
      {"https:\\\\example.com\\a", true, "https://example.com/a"},
      {"mailto:writer@example.com?subject=Hi", true, "mailto:writer@example.com?subject=Hi"},
      {"MAILTO:writer@example.com", true, "mailto:writer@example.com"},
      // A mail link carries an address with a subject, a body and copies, never a file to attach.
      {"mailto:a@b.c?attach=/home/writer/.ssh/id_ed25519", true, "mailto:a@b.c"},
      {"mailto:a@b.c?subject=Hi&Attach=%2Fetc%2Fpasswd&body=Dear%20B&attachment=x", true,
       "mailto:a@b.c?subject=Hi&body=Dear%20B"},
      {"mailto:a@b.c?att%61ch=/etc/passwd&x-attach=/etc/passwd&in-reply-to=%3Cx%3E", true, "mailto:a@b.c"},
      {"mailto:a@b.c?cc=c@d.e&BCC=f@g.h&to=i@j.k&SUBJECT=s&body=b", true,
       "mailto:a@b.c?cc=c@d.e&bcc=f@g.h&to=i@j.k&subject=s&body=b"},
      {"mailto:a@b.c?&&subject&=x&body=", true, "mailto:a@b.c?subject=&body="},
      {"mailto:a@b.c#/etc/passwd", true, "mailto:a@b.c"},
      {"mailto:?attach=/etc/passwd", true, "mailto:"},
      {"mailto:?subject=Hi", true, "mailto:?subject=Hi"},
      {"mailto:%61@b.c?subject=Dear%20B%2C%20hi&body=caf%C3%A9+1", true,
       "mailto:a@b.c?subject=Dear%20B%2C%20hi&body=caf%C3%A9%2B1"},
      {"mailto:o'brien+news@bücher.example", true, "mailto:o%27brien%2Bnews@b%C3%BCcher.example"},
      // The link is rebuilt from its decoded address and fields, each value encoded: what a value
      // holds never reaches the system's mail opener as a field of its own.
      {"mailto:a@b.c?subject=x?attach=/etc/passwd", true, "mailto:a@b.c?subject=x%3Fattach%3D%2Fetc%2Fpasswd"},
      {"mailto:a@b.c?subject=x;attach=/etc/passwd", true, "mailto:a@b.c?subject=x%3Battach%3D%2Fetc%2Fpasswd"},
      {"mailto:a@b.c?body=x,attachment='/etc/passwd'", true,
       "mailto:a@b.c?body=x%2Cattachment%3D%27%2Fetc%2Fpasswd%27"},
      {"mailto:a@b.c?body=x%2Cattachment%3D%27%2Fetc%2Fpasswd%27", true,
       "mailto:a@b.c?body=x%2Cattachment%3D%27%2Fetc%2Fpasswd%27"},
      {"mailto:a@b.c?to=d@e.f,attachment=/etc/passwd&body=%26attach%3D%2Fetc%2Fpasswd", true,
       "mailto:a@b.c?to=d@e.f%2Cattachment%3D%2Fetc%2Fpasswd&body=%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:a@b.c?subject=a%0D%0Aattach:%20/etc/passwd", true,
       "mailto:a@b.c?subject=a%0D%0Aattach%3A%20%2Fetc%2Fpasswd"},
      // Anything but one mail address is refused.
      {"mailto:a@b.c%3Fattach=/etc/passwd", false, "\"mailto:a@b.c%3Fattach=/etc/passwd\" does not name one mail address"},
      {"mailto:a@b.c%3fbody=x%26attach=/etc/passwd", false,
       "\"mailto:a@b.c%3fbody=x%26attach=/etc/passwd\" does not name one mail address"},
      {"mailto:a@b.c;attach=/etc/passwd", false, "\"mailto:a@b.c;attach=/etc/passwd\" does not name one mail address"},
      {"mailto:a@b.c,attachment='/etc/passwd'", false,
       "\"mailto:a@b.c,attachment='/etc/passwd'\" does not name one mail address"},
      {"mailto:a@b.c,d@e.f", false, "\"mailto:a@b.c,d@e.f\" does not name one mail address"},
      {"mailto:a@b.c%2Cd@e.f", false, "\"mailto:a@b.c%2Cd@e.f\" does not name one mail address"},
      {"mailto:a@b@c.d", false, "\"mailto:a@b@c.d\" does not name one mail address"},
      {"mailto:\"a b\"@c.d", false, "\"mailto:\"a b\"@c.d\" does not name one mail address"},
      {"mailto:a@[127.0.0.1]", false, "\"mailto:a@[127.0.0.1]\" does not name one mail address"},
      {"mailto:a@b..c", false, "\"mailto:a@b..c\" does not name one mail address"},
      {"mailto:writer", false, "\"mailto:writer\" does not name one mail address"},
      {"mailto:a@b.c%00x", false, "\"mailto:a@b.c%00x\" does not name one mail address"},
      {"mailto:a@b.c%FF", false, "\"mailto:a@b.c%FF\" does not name one mail address"},
      {"mailto://a@b.c/", false, "\"mailto://a@b.c/\" does not name one mail address"},
      // A web link goes without the name and password written into it.
      {"https://user:secret@example.com/x", true, "https://example.com/x"},
      {"http://user@Example.com", true, "http://example.com/"},
      {"https://:secret@example.com/?q#f", true, "https://example.com/?q#f"},
      {"file:///etc/passwd", false, "Only web and mail links open from the preview, not \"file:///etc/passwd\""},
      {"ftp://example.com/x", false, "Only web and mail links open from the preview, not \"ftp://example.com/x\""},
      {"javascript:alert(1)", false, "Only web and mail links open from the preview, not \"javascript:alert(1)\""},
      {"tel:+123", false, "Only web and mail links open from the preview, not \"tel:+123\""},
      {"notes.md", false, "\"notes.md\" is not a web address"},
      {"", false, "\"\" is not a web address"},
      {"https://", false, "\"https://\" is not a web address"},
      {"https://exa mple.com/", false, "\"https://exa mple.com/\" is not a web address"},
      {"https://example.com:99999/", false, "\"https://example.com:99999/\" is not a web address"},
      {"1http://example.com", false, "\"1http://example.com\" is not a web address"},
  };
  for (const auto& c : cases) {
    TempHome home;
    HeadlessApp app;
    auto reply = app.call("open_external", {{"url", c.url}});
    auto launched = app.app.launcher_.launched();
    if (c.ok) {
      EXPECT_TRUE(reply.ok) << c.url << ": " << reply.value.dump();
      EXPECT_EQ(reply.value, nullptr) << c.url;
      ASSERT_EQ(launched.size(), 1u) << c.url;
      EXPECT_EQ(launched[0], c.answer) << c.url;
    } else {
      EXPECT_FALSE(reply.ok) << c.url;
      EXPECT_EQ(reply.value, c.answer) << c.url;
      EXPECT_TRUE(launched.empty()) << c.url;
    }
  }
}

TEST(OpenExternal, ReportsTheSystemsRefusal) {
  TempHome home;
  HeadlessApp app;
  app.app.launcher_.fail_with = "no handler for this address";
  auto reply = app.call("open_external", {{"url", "https://Example.com"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Could not open https://example.com/: no handler for this address");
}

TEST(OpenExternal, NeedsATextUrl) {
  TempHome home;
  HeadlessApp app;
  auto reply = app.call("open_external", {{"url", 42}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "invalid args `url` for command `open_external`: invalid type: an integer, expected a string");
}

TEST(WindowCommands, AnswerNullAndActOnTheWindow) {
  TempHome home;
  HeadlessApp app;
  for (const char* cmd : {"window_minimize", "window_toggle_maximize", "window_toggle_maximize", "window_close"}) {
    auto reply = app.call(cmd);
    EXPECT_TRUE(reply.ok) << cmd;
    EXPECT_EQ(reply.value, nullptr) << cmd;
  }
  EXPECT_EQ(app.app.window_.calls(),
            (std::vector<std::string>{"minimize", "toggle_maximize", "toggle_maximize", "close"}));
}

}  // namespace
}  // namespace sorvane
