// The account session: the one object that knows whether a user is signed in to the account
// service. It holds the tokens, the remembered-credential bookkeeping and the queue of sessions still
// to revoke, sends every account request, and publishes its visible state as a VeskAccountSnapshot.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/ServiceHttpTransport.h"
#include "account/VeskAccountTypes.h"
#include "account/VeskBrowserAuthorizer.h"
#include "account/VeskCredentialStore.h"

namespace quillfen::vesk
{

/** One support or billing message of the account's inbox. */
struct VeskCustomerMessage
{
    std::string id;
    std::string subject;
    std::string body;
    std::string sender;
    std::string senderType;
    std::string createdAt; // ISO timestamp as sent
    bool read = false;
};

/** The account's inbox as read from the messages reply. */
struct VeskCustomerInbox
{
    bool ok = false;
    std::int32_t unreadCount = 0;
    std::vector<VeskCustomerMessage> messages; // in reply order
    std::string error;                         // shown instead of the messages when unreadable
};

/** The strict reader of the session's flat JSON replies: one object of string members only (at most
    256 printable ASCII bytes each, no escapes, no duplicate keys, at most 16384 bytes in all). True
    with `out` set when `key` holds a non-empty value without spaces; otherwise false with `out` empty. */
bool readJsonStringField (std::string_view json, std::string_view key, std::string& out);

/** True when the caller saw the user signed in before, a remembered credential exists and the
    snapshot is now signed out: the session lapsed and can be restored silently. */
bool veskSessionLapsed (bool wasSignedIn, const VeskAccountSnapshot& snapshot, bool hasRememberedCredential);

/** The account session. Called from the message thread (snapshot, signOut, dismissOffline and the
    const queries) and from worker threads (everything that sends a request). One mutex guards the
    state; it is never held across a network request or the browser step, only across keychain calls.
    No operation throws: failures come back as outcomes, empty links or cancelled responses. */
class VeskAccountSession
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::uint64_t kMaximumJsonBodyBytes = 16384;
    static constexpr std::string_view kWebLinkPath = "/api/vesk/web-link";

    /** Only stores its arguments; an empty clock means steady_clock::now. */
    VeskAccountSession (VeskAccountConfig config, std::shared_ptr<transport::ServiceHttpTransport> transport,
                        Clock clock, std::shared_ptr<VeskCredentialStore> credentialStore);

    /** Runs shutdown. */
    ~VeskAccountSession();

    VeskAccountSession (const VeskAccountSession&) = delete;
    VeskAccountSession& operator= (const VeskAccountSession&) = delete;

    /** Wipes the tokens and drops queued revocations, keeping the keychain's remembered sign-in;
        afterwards every session request returns at once. Safe to call more than once. */
    void shutdown();

    bool accountsConfigured() const;
    VeskAccountSnapshot snapshot() const;
    bool hasRememberedCredential() const;
    bool hasCredentialStore() const;

    /** Leaves the offline state for signedOut, keeping the outcome. A keychain read fault is
        dropped with it, so that the next sign-in opens the browser instead of the keychain again. */
    void dismissOffline();

    //==============================================================================
    /** Browser sign-in: runs the authorizer, then exchanges its code for tokens. */
    VeskSignInOutcome signIn (VeskBrowserAuthorizer& authorizer, std::optional<std::uint64_t> expectedGeneration = {});

    /** Silent restore: turns the refresh token held in memory or in the keychain into a new session. */
    VeskSignInOutcome refreshRememberedSession (std::optional<std::uint64_t> expectedGeneration = {},
                                                std::optional<std::uint64_t> expectedEpoch = {});

    /** Forgets the session and the remembered sign-in; stops in-flight sign-in, refresh and web links. */
    void signOut();

    /** Tells the service to end the sessions that were given up. */
    void revokePendingSessions();

    //==============================================================================
    /** A signed one-time link to one of the 15 web page keys, or empty on any failure. */
    std::string requestWebLink (std::string_view page);

    /** A download offer for one product, for the signed-in session of `generation`. */
    transport::HttpResponse requestDownload (std::string_view sku, std::uint64_t generation,
                                             const std::atomic<bool>& cancelFlag);

    /** The sign-up form (or the confirmation resend); the caller builds the body and reads the reply. */
    transport::HttpResponse requestRegistration (std::string body, bool resend, const std::atomic<bool>& cancelFlag);

    /** The product catalogue. */
    transport::HttpResponse requestVeskCatalog (const std::atomic<bool>& cancelFlag);

    /** The inbox of the signed-in session of `generation`. */
    transport::HttpResponse requestMessages (std::uint64_t generation, const std::atomic<bool>& cancelFlag);

    /** Reads the messages reply; tolerant of extra fields and nesting. */
    static VeskCustomerInbox parseCustomerInbox (const transport::HttpResponse& response);

private:
    struct PendingRevocation
    {
        std::string accessToken;
        std::string refreshToken;
    };

    using TimePoint = std::chrono::steady_clock::time_point;

    VeskSignInOutcome finish (VeskAccountState state, VeskSignInOutcome outcome, std::string_view email = {},
                              std::string_view accountId = {}, std::string access = {}, TimePoint expiry = {},
                              std::string refresh = {});
    void signOutLocked (bool forget);
    void expireLocked() const;
    void expireAccessLocked() const;
    void forgetCredentialLocked();
    void queueRevocationLocked (std::string& access, std::string& refresh);
    std::string requestSignedLink (std::string_view path, std::string body);
    transport::HttpResponse accountControl (std::string_view path, std::string body, std::uint64_t generation,
                                            const std::atomic<bool>& cancelFlag);

    const VeskAccountConfig config;
    const std::shared_ptr<transport::ServiceHttpTransport> transport;
    const std::shared_ptr<VeskCredentialStore> credentialStore;

    mutable std::mutex mutex;
    const Clock clock;
    mutable VeskAccountSnapshot status;
    mutable std::string accessToken;
    std::string refreshToken;
    std::string rememberedEmail;
    bool rememberedSession = false;
    bool credentialFault = false;
    std::uint64_t epoch = 0;
    mutable TimePoint accessExpiry{};
    std::vector<PendingRevocation> pendingRevocations;
    bool busy = false;
    bool revoking = false;
    bool closed = false;
    std::atomic<bool> cancel{ false };
    std::atomic<bool> stopping{ false };
};

} // namespace quillfen::vesk
