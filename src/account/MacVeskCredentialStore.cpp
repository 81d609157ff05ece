/*
 * Keeps the remembered sign-in as two keychain items under one service name, one for the refresh
 * token and one for the e-mail. `load` reads both before deciding anything. It treats two missing
 * items as absent, an unreadable item as failed, and a half-written or malformed pair as absent
 * after deleting it. `store` validates both values, then writes the token and, only when that
 * succeeds, the e-mail. `read` and `write` wrap the keychain's copy, update and add calls, and
 * every string read back is overwritten whenever it is not handed to the caller.
 */
#include "account/MacVeskCredentialStore.h"

#include "account/VeskAccountTypes.h"

namespace quillfen::vesk
{
namespace
{

namespace status = platform::keychainStatus;

// Account names of the two items; `clear` removes exactly these two.
constexpr const char* kTokenAccount = "refreshToken";
constexpr const char* kEmailAccount = "email";

// A refresh token is exactly 43 characters from the base64url alphabet, with no padding.
bool isRefreshToken (const std::string& token)
{
    if (token.size() != 43)
        return false;
    for (const auto c : token)
    {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (! allowed)
            return false;
    }
    return true;
}

} // namespace

//==============================================================================
MacVeskCredentialStore::MacVeskCredentialStore (std::shared_ptr<platform::Keychain> keychainToUse,
                                                std::string serviceName)
    : keychain (std::move (keychainToUse))
    , service (std::move (serviceName))
{
}

VeskCredentialLoad MacVeskCredentialStore::load (VeskRememberedCredential& credential)
{
    std::string token, email;
    // Both items are read before any decision, so that their two statuses can be judged together.
    const auto tokenStatus = read (kTokenAccount, token);
    const auto emailStatus = read (kEmailAccount, email);

    const auto wipe = [&]
    {
        clearVeskSecret (token);
        clearVeskSecret (email);
    };

    // Nothing stored at all: reported absent without touching the keychain.
    if (tokenStatus == status::itemNotFound && emailStatus == status::itemNotFound)
        return VeskCredentialLoad::absent;

    const auto readOrMissing = [] (std::int32_t s) { return s == status::success || s == status::itemNotFound; };
    // Any other status fails the load and leaves both items in place, so a keychain that is only
    // locked keeps the credential. This includes the decode status `read` gives for an empty item.
    if (! readOrMissing (tokenStatus) || ! readOrMissing (emailStatus))
    {
        wipe();
        return VeskCredentialLoad::failed;
    }

    // Exactly one of the two items exists, so the survivor is deleted.
    if (tokenStatus == status::itemNotFound || emailStatus == status::itemNotFound)
    {
        clear(); // a half-written pair
        wipe();
        return VeskCredentialLoad::absent;
    }

    // `credential` is overwritten only on this path; on every other return it keeps what the
    // caller passed in.
    if (isRefreshToken (token) && isWellFormedAccountEmail (email))
    {
        clearVeskSecret (credential.refreshToken);
        clearVeskSecret (credential.email);
        credential.refreshToken = std::move (token);
        credential.email = std::move (email);
        return VeskCredentialLoad::loaded;
    }

    // Both items exist but fail validation, so both are deleted.
    clear();
    wipe();
    return VeskCredentialLoad::absent;
}

bool MacVeskCredentialStore::store (const VeskRememberedCredential& credential)
{
    if (! isRefreshToken (credential.refreshToken) || ! isWellFormedAccountEmail (credential.email))
        return false;
    // Short-circuits: when the token write fails the e-mail is not written. A token left without
    // its e-mail is later seen by `load` as half-written and removed.
    return write (kTokenAccount, credential.refreshToken) && write (kEmailAccount, credential.email);
}

void MacVeskCredentialStore::clear()
{
    // Removes each item whatever its result, including when it was never stored.
    for (const auto* account : { kTokenAccount, kEmailAccount })
        keychain->remove (service, account);
}

//==============================================================================
std::int32_t MacVeskCredentialStore::read (const char* account, std::string& out) const
{
    // On any failure the output string is overwritten so no partial secret stays behind.
    const auto result = keychain->copy (service, account, out);
    if (result != status::success)
    {
        clearVeskSecret (out);
        return result;
    }
    // An item that exists but is empty is reported with the decode status, which `load` counts as
    // a failed read.
    return out.empty() ? status::decode : status::success;
}

bool MacVeskCredentialStore::write (const char* account, const std::string& value) const
{
    // Tries to update first and adds the item only when the keychain reports it missing.
    auto result = keychain->update (service, account, value);
    if (result == status::itemNotFound)
        result = keychain->add (service, account, value);
    return result == status::success;
}

//==============================================================================
std::shared_ptr<VeskCredentialStore> makeNativeVeskCredentialStore()
{
    return std::make_shared<MacVeskCredentialStore> (platform::makeSecretServiceKeychain(),
                                                     platform::kVeskKeychainService);
}

} // namespace quillfen::vesk
