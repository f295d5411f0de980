#include "main/credential_store.h"

#include <cstdio>
#include <mutex>

namespace sorvane {
namespace {
std::mutex store_mutex;
std::shared_ptr<SecretStore> store;  // guarded by store_mutex
}  // namespace

void install_secret_store(std::shared_ptr<SecretStore> s) {
  std::lock_guard lock(store_mutex);
  store = std::move(s);
}

std::shared_ptr<SecretStore> installed_secret_store() {
  std::lock_guard lock(store_mutex);
  return store;
}

Status delete_credential(std::string_view entry) {
  auto s = installed_secret_store();
  if (!s) return fail("delete credential from OS keyring: no credential store is available");
  auto removed = s->remove(entry);
  if (!removed) return fail("delete credential from OS keyring: " + removed.error());
  return {};
}

void remove_retired_credentials() {
  auto status = delete_credential(kRetiredImageHostEntry);
  if (!status) std::fprintf(stderr, "remove retired image-host credentials: %s\n", status.error().c_str());
}

}  // namespace sorvane
