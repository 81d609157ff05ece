#include "account/VeskAccountTypes.h"

namespace quillfen::vesk
{

std::string_view veskAccountStateName (VeskAccountState state)
{
    switch (state)
    {
        case VeskAccountState::signedOut: return "signedOut";
        case VeskAccountState::signingIn: return "signingIn";
        case VeskAccountState::signedIn: return "signedIn";
        case VeskAccountState::offline: return "offline";
    }
    return "unknown";
}

std::string_view veskSignInOutcomeName (VeskSignInOutcome outcome)
{
    switch (outcome)
    {
        case VeskSignInOutcome::none: return "none";
        case VeskSignInOutcome::signedIn: return "signedIn";
        case VeskSignInOutcome::rejected: return "rejected";
        case VeskSignInOutcome::offline: return "offline";
        case VeskSignInOutcome::accountsUnavailable: return "accountsUnavailable";
        case VeskSignInOutcome::invalidInput: return "invalidInput";
        case VeskSignInOutcome::busy: return "busy";
        case VeskSignInOutcome::credentialStorageFailure: return "credentialStorageFailure";
        case VeskSignInOutcome::unreadableResponse: return "unreadableResponse";
    }
    return "unknown";
}

} // namespace quillfen::vesk
