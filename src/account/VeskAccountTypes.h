// The account session's configuration, state and the snapshot that the rest of the program reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillfen::vesk
{

struct VeskAccountConfig
{
    std::string origin;
    std::string tokenPath = "/api/vesk/token";
    std::int64_t connectTimeoutMs = 3000;
    std::int64_t requestTimeoutMs = 8000;
    std::uint64_t maxResponseBytes = 16384;
};

enum class VeskAccountState : std::int32_t
{
    signedOut = 0,
    signingIn = 1,
    signedIn = 2,
    offline = 3,
};

/** The result of the last sign-in, refresh or sign-out. */
enum class VeskSignInOutcome : std::int32_t
{
    none = 0,
    signedIn = 1,
    rejected = 2,
    offline = 3,
    accountsUnavailable = 4,
    invalidInput = 5,
    busy = 6,
    credentialStorageFailure = 7,
    unreadableResponse = 8,
};

struct VeskAccountSnapshot
{
    VeskAccountState state = VeskAccountState::signedOut;
    VeskSignInOutcome outcome = VeskSignInOutcome::none;
    std::string email;
    std::string accountId;
    std::uint64_t generation = 0;

    bool signedIn() const { return state == VeskAccountState::signedIn; }
};

/** "signedOut", "signingIn", "signedIn", "offline", or "unknown". */
std::string_view veskAccountStateName (VeskAccountState state);

/** The enumerator's name as text, or "unknown". */
std::string_view veskSignInOutcomeName (VeskSignInOutcome outcome);

/** The e-mail check used for service replies and the keychain: 3 to 254 printable bytes without
    '"' or '\\', exactly one '@' with text on both sides, and a dot inside the domain part. */
bool isWellFormedAccountEmail (std::string_view email);

} // namespace quillfen::vesk
