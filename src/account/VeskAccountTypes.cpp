/*
 * Turns the account state and sign-in outcome enums into text names, and checks the shape of an
 * account e-mail address against the rules in the header.
 */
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
    // Reached only by a value outside the listed enumerators, such as one cast from an unlisted
    // integer, since every enumerator returns inside the switch.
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

bool isWellFormedAccountEmail (std::string_view email)
{
    if (email.size() < 3 || email.size() > 254)
        return false;

    // Bytes with the high bit set are refused whichever way char is signed: as negative values
    // they fall below '!', as unsigned ones above '~'.
    for (const char c : email)
        if (c < '!' || c > '~' || c == '"' || c == '\\')
            return false;

    const auto at = email.find ('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= email.size() || email.find ('@', at + 1) != std::string_view::npos)
        return false;

    const auto domain = email.substr (at + 1);
    const auto dot = domain.find ('.');
    return dot != std::string_view::npos && dot != 0 && dot != domain.size() - 1;
}

} // namespace quillfen::vesk
