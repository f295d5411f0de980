// A test that reaches the keyring through the real secret service: a session bus of its own,
// no host token or SSH passphrase stored before it starts or left once it ends, and no SSH agent
// to answer in the keyring's place.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "git/host_tokens.h"
#include "git/ssh_keys.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "support/keyring_session.h"

namespace sorvane::git {

struct KeyringTest : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_EQ(testing::KeyringSession::ensure(), ""); }
  // A fixture's own SetUp calls this first and stops where it failed.
  void SetUp() override {
    install_secret_store(make_secret_service_store());
    ASSERT_TRUE(delete_credential(kTokensEntry));
    ASSERT_TRUE(delete_credential(kSshEntry));
    unsetenv("SSH_AUTH_SOCK");
  }
  void TearDown() override {
    (void)delete_credential(kTokensEntry);
    (void)delete_credential(kSshEntry);
  }
};

}  // namespace sorvane::git
