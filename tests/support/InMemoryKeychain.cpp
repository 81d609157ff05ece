/*
 * Implements the in-memory keychain. Each of the four keychain calls takes the lock, logs itself
 * and checks for a status forced for its call and account before it touches the items, which are
 * keyed by service and account. Forced statuses are matched by call and account only, so one
 * forced status applies under every service. The test-side helpers (put, contains, data, size,
 * calls, callsOf) take the same lock but are never logged and never see forced statuses.
 */
#include "support/InMemoryKeychain.h"

namespace quillfen::test
{

namespace status = platform::keychainStatus;

// Runs with the lock already held by the calling keychain method. The call is logged before the
// forced statuses are searched, so a forced call still shows up in calls() and callsOf(). The
// service is logged but takes no part in the lookup.
bool InMemoryKeychain::forced (Call call, std::string_view service, std::string_view account, std::int32_t& result)
{
    log.push_back ({ call, std::string (service), std::string (account) });
    const auto found = forcedStatuses.find ({ call, std::string (account) });
    if (found == forcedStatuses.end())
        return false;
    result = found->second;
    return true;
}

std::int32_t InMemoryKeychain::copy (std::string_view service, std::string_view account, std::string& out)
{
    const std::scoped_lock guard (lock);
    // Cleared before the forced check, so a forced status, even success, and itemNotFound both
    // leave `out` empty.
    out.clear();
    std::int32_t result = status::success;
    if (forced (Call::copy, service, account, result))
        return result;
    const auto found = items.find ({ std::string (service), std::string (account) });
    if (found == items.end())
        return status::itemNotFound;
    out = found->second;
    return status::success;
}

std::int32_t InMemoryKeychain::update (std::string_view service, std::string_view account, std::string_view data)
{
    const std::scoped_lock guard (lock);
    std::int32_t result = status::success;
    if (forced (Call::update, service, account, result))
        return result;
    const auto found = items.find ({ std::string (service), std::string (account) });
    if (found == items.end())
        return status::itemNotFound;
    found->second = std::string (data);
    return status::success;
}

std::int32_t InMemoryKeychain::add (std::string_view service, std::string_view account, std::string_view data)
{
    const std::scoped_lock guard (lock);
    std::int32_t result = status::success;
    if (forced (Call::add, service, account, result))
        return result;
    // emplace never overwrites: a second add for the same service and account returns failure and
    // keeps the old data. update is the call that replaces data, and only for an item that already
    // exists.
    const auto inserted = items.emplace (std::make_pair (std::string (service), std::string (account)), data);
    return inserted.second ? status::success : status::failure;
}

std::int32_t InMemoryKeychain::remove (std::string_view service, std::string_view account)
{
    const std::scoped_lock guard (lock);
    std::int32_t result = status::success;
    if (forced (Call::remove, service, account, result))
        return result;
    // A map's erase returns 0 or 1, so a missing item gives itemNotFound.
    return items.erase ({ std::string (service), std::string (account) }) == 1 ? status::success : status::itemNotFound;
}

void InMemoryKeychain::forceStatus (Call call, const std::string& account, std::int32_t result)
{
    const std::scoped_lock guard (lock);
    // A second forceStatus for the same call and account replaces the first. Nothing shown here
    // takes a forced status away once set.
    forcedStatuses[{ call, account }] = result;
}

void InMemoryKeychain::put (const std::string& service, const std::string& account, const std::string& data)
{
    const std::scoped_lock guard (lock);
    // Unlike add, put overwrites an existing item, and it bypasses the log and the forced
    // statuses.
    items[{ service, account }] = data;
}

bool InMemoryKeychain::contains (const std::string& service, const std::string& account) const
{
    const std::scoped_lock guard (lock);
    return items.count ({ service, account }) == 1;
}

std::string InMemoryKeychain::data (const std::string& service, const std::string& account) const
{
    const std::scoped_lock guard (lock);
    const auto found = items.find ({ service, account });
    return found == items.end() ? std::string() : found->second;
}

std::size_t InMemoryKeychain::size() const
{
    const std::scoped_lock guard (lock);
    return items.size();
}

std::vector<InMemoryKeychain::LoggedCall> InMemoryKeychain::calls() const
{
    const std::scoped_lock guard (lock);
    // Returns a copy, so the caller can read it after the lock is released.
    return log;
}

std::vector<InMemoryKeychain::LoggedCall> InMemoryKeychain::callsOf (Call call) const
{
    const std::scoped_lock guard (lock);
    std::vector<LoggedCall> matching;
    for (const auto& entry : log)
        if (entry.call == call)
            matching.push_back (entry);
    return matching;
}

} // namespace quillfen::test
