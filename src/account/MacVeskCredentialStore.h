// The remembered sign-in kept as two generic-password items of the user's keychain: account
// "refreshToken" holds the token, account "email" the address, both under one service name.
#pragma once

#include <memory>
#include <string>

#include "account/VeskCredentialStore.h"
#include "platform/Keychain.h"

namespace quillfen::vesk
{

class MacVeskCredentialStore final : public VeskCredentialStore
{
public:
    /** Keeps the items of `service` in `keychain`; the application passes its session keychain and
        platform::kVeskKeychainService (see makeNativeVeskCredentialStore). */
    MacVeskCredentialStore (std::shared_ptr<platform::Keychain> keychain, std::string service);

    /** loaded only when both items are present and valid; a half-written or invalid pair is deleted
        and reported absent; failed only when the keychain could not be read. */
    VeskCredentialLoad load (VeskRememberedCredential& credential) override;

    /** Writes the token, then (only when that worked) the e-mail; refuses invalid values. */
    bool store (const VeskRememberedCredential& credential) override;

    /** Deletes both items; results are ignored. */
    void clear() override;

private:
    std::int32_t read (const char* account, std::string& out) const;
    bool write (const char* account, const std::string& value) const;

    const std::shared_ptr<platform::Keychain> keychain;
    const std::string service;
};

} // namespace quillfen::vesk
