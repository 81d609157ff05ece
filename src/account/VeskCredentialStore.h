// The remembered sign-in (e-mail address and refresh token), the store that keeps it, and the
// shared wipe for secret strings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillfen::vesk
{

struct VeskRememberedCredential
{
    std::string email;
    std::string refreshToken;
};

enum class VeskCredentialLoad : std::int32_t
{
    loaded = 0, // both items read and valid
    absent = 1, // nothing usable stored
    failed = 2, // the keychain could not be read
};

/** Loads, stores and clears the remembered sign-in. Holders keep it through a std::shared_ptr. */
class VeskCredentialStore
{
public:
    virtual ~VeskCredentialStore() = default;

    virtual VeskCredentialLoad load (VeskRememberedCredential& credential) = 0;

    /** True when both items were written. */
    virtual bool store (const VeskRememberedCredential& credential) = 0;

    virtual void clear() = 0;
};

/** The store of this platform's keychain. */
std::shared_ptr<VeskCredentialStore> makeNativeVeskCredentialStore();

/** Overwrites every byte of the string with zero (never optimised away), then empties it. */
void clearVeskSecret (std::string& secret);

} // namespace quillfen::vesk
