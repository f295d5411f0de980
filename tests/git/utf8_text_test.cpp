#include "git/utf8_text.h"

#include <gtest/gtest.h>

namespace sorvane::git {
namespace {

TEST(Utf8Text, RefusesMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x93\x9D"));
  EXPECT_FALSE(is_valid_utf8("caf\xE9"));              // Latin-1
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));             // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));         // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));     // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));             // cut short
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_space("  \n\tFix typo\r\n"), "Fix typo");
  EXPECT_EQ(trim_unicode_space("\xC2\xA0\xE3\x80\x80Title\xE2\x80\xA8"), "Title");  // NBSP, ideographic space, LS
  EXPECT_EQ(trim_unicode_space("a \n b"), "a \n b");
  EXPECT_EQ(trim_unicode_space(" \n \xE2\x80\x83 "), "");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is no white space
  EXPECT_EQ(trim_unicode_space(" caf\xE9 "), "caf\xE9");
}

}  // namespace
}  // namespace sorvane::git
