// The credential store on the desktop's Secret Service (gnome-keyring, KWallet) via libsecret.
#pragma once

#include <memory>

#include "main/credential_store.h"

namespace sorvane {

/// A SecretStore whose entries are items with the attributes service = the application
/// identifier and account = the entry name, in the default collection. Items stored by other
/// tools with the same two attributes are found too.
std::shared_ptr<SecretStore> make_secret_service_store();

}  // namespace sorvane
