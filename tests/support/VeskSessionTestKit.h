// A small world for account-session tests: a session wired to a fake transport, an in-memory
// keychain and a hand-moved clock, with the fixture tokens and reply builders the tests share.
#pragma once

#include <memory>
#include <string>

#include "account/VeskAccountSession.h"
#include "support/FakeAuthorizer.h"
#include "support/FakeTransport.h"
#include "support/MemoryCredentialStore.h"
#include "support/TestClock.h"

namespace quillfen::vesk::test
{

inline const std::string kOrigin = "https://accounts.quillfen.test";
inline const std::string kEmail = "user@example.com";
inline const std::string kAccountId = "acct-7";
inline const std::string kRedirect = "http://127.0.0.1:54321/quillfen-auth";

/** 43 URL-safe characters starting with `letter` (distinct fixtures differ in their first letter). */
std::string token43 (char letter);

/** A flat token or refresh reply; an empty refresh token leaves out both refresh members. */
std::string tokenReplyBody (const std::string& access, const std::string& refresh, const std::string& email = kEmail);

/** A browser authorization that carries a well-formed proof. */
VeskBrowserAuthorization goodAuthorization();

VeskAccountConfig testConfig();

struct SessionWorld
{
    explicit SessionWorld (bool withStore = true, VeskAccountConfig config = testConfig());

    /** Signs in through the browser step with the given token reply; returns the outcome. */
    VeskSignInOutcome signInWith (const std::string& tokenBody);

    /** Signs in with access token 'A...' and refresh token 'R...'; asserts success. */
    void signIn();

    std::uint64_t generation() const { return session->snapshot().generation; }

    TestClock clock;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<MemoryCredentialStore> store;
    FakeAuthorizer authorizer{ goodAuthorization() };
    std::unique_ptr<VeskAccountSession> session;
};

} // namespace quillfen::vesk::test
