#include "git/repo_links.h"

#include <gtest/gtest.h>

namespace sorvane::git {
namespace {

TEST(RepoLinkKind, ReadsEachFormOfLink) {
  struct Case {
    const char* link;
    LinkKind kind;
  } cases[] = {
      {"https://github.com/o/r.git", LinkKind::Https},
      {"https://", LinkKind::Https},
      {"http://github.com/o/r.git", LinkKind::Other},
      {"HTTPS://github.com/o/r.git", LinkKind::Other},
      {"git@github.com:o/r.git", LinkKind::Ssh},
      {"ssh://git@h:22/o/r.git", LinkKind::Ssh},
      {"ssh://git@h:22", LinkKind::Other},
      {"git@h:", LinkKind::Other},
      {":o/r.git", LinkKind::Other},
      {"a/b:o/r.git", LinkKind::Other},
      {"file:///tmp/r", LinkKind::Other},
      {"", LinkKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_link_kind(c.link), c.kind) << c.link;
}

TEST(SshLinkParts, SplitsUserHostAndPath) {
  auto scp = ssh_link_parts("git@h:o/r.git");
  ASSERT_TRUE(scp);
  EXPECT_EQ(scp->host, "h");
  EXPECT_EQ(scp->user, "git");
  EXPECT_EQ(scp->path, "o/r.git");

  auto url = ssh_link_parts("ssh://git@h:22/o/r.git");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "h");
  EXPECT_EQ(url->user, "git");
  EXPECT_EQ(url->path, "o/r.git");

  auto no_user = ssh_link_parts("example.org:repo");
  ASSERT_TRUE(no_user);
  EXPECT_EQ(no_user->host, "example.org");
  EXPECT_FALSE(no_user->user);

  auto last_at = ssh_link_parts("ssh://a@b@Host/");
  ASSERT_TRUE(last_at);
  EXPECT_EQ(last_at->user, "a@b");
  EXPECT_EQ(last_at->host, "Host");
  EXPECT_EQ(last_at->path, "");
}

TEST(RemoteLinkParts, AnswersTheBareHostInLowerCase) {
  struct Case {
    const char* link;
    std::optional<std::string> host;
  } cases[] = {
      {"https://User:tok@GitHub.COM:8443/o/r.git", "github.com"},
      {"http://example.org", "example.org"},
      {"git@GitLab.com:o/r.git", "gitlab.com"},
      {"ssh://git@Host:2222/o/r.git", "host"},
      {"ftp://example.org/r.git", std::nullopt},
      {"https:///o/r.git", std::nullopt},
      {"/srv/git/r.git", std::nullopt},
      {"https://[::1]:8443/o/r.git", "[::1]"},
      {"https://[FE80::1]/o/r.git", "[fe80::1]"},
      {"https://evil.example\\@github.com/o/r", std::nullopt},
      {"https://github.com#@evil.example/o/r", "github.com"},
      {"https://git%68ub.com/o/r.git", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_link_parts(c.link), c.host) << c.link;
}

TEST(LinkWithoutSecrets, DropsTokensOfWebLinksAndPasswordsButKeepsLoginNames) {
  struct Case {
    const char* link;
    const char* shown;
  } cases[] = {
      {"https://x-access-token:ghp_secret@github.com/o/r.git", "https://github.com/o/r.git"},
      {"https://ghp_secret@github.com/o/r.git", "https://github.com/o/r.git"},
      {"https://github.com/o/r.git", "https://github.com/o/r.git"},
      {"https://github.com/o/r@v2.git", "https://github.com/o/r@v2.git"},
      {"HTTPS://ghp_secret@github.com/o/r.git", "HTTPS://github.com/o/r.git"},
      {"http://user:pw@example.org:8080/r.git?x=a@b", "http://example.org:8080/r.git"},
      {"https://gitlab.example/o/r.git?private_token=glpat-secret", "https://gitlab.example/o/r.git"},
      {"https://gitlab.example/o/r.git#glpat-secret", "https://gitlab.example/o/r.git"},
      {"https://evil.example\\@github.com/o/r", "https://evil.example\\@github.com/o/r"},
      {"ssh://git@host/r.git", "ssh://git@host/r.git"},
      {"ssh://git:pw@h:22/o/r.git", "ssh://git@h:22/o/r.git"},
      {"ssh://:pw@h/o/r.git", "ssh://h/o/r.git"},
      {"git://h/o/r.git", "git://h/o/r.git"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_without_secrets(c.link), c.shown) << c.link;
}

}  // namespace
}  // namespace sorvane::git
