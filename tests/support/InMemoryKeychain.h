// A keychain held in memory for tests: items by service and account, a status a test can force
// for each call and account, and a log of the calls that reached it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Keychain.h"

namespace quillfen::test
{

class InMemoryKeychain final : public platform::Keychain
{
public:
    enum class Call
    {
        copy,
        update,
        add,
        remove,
    };

    struct LoggedCall
    {
        Call call;
        std::string service;
        std::string account;
        bool operator== (const LoggedCall&) const = default;
    };

    std::int32_t copy (std::string_view service, std::string_view account, std::string& out) override;
    std::int32_t update (std::string_view service, std::string_view account, std::string_view data) override;
    std::int32_t add (std::string_view service, std::string_view account, std::string_view data) override;
    std::int32_t remove (std::string_view service, std::string_view account) override;

    /** Makes every later call of this kind for this account return `status` without touching the
        items (any status, success included). */
    void forceStatus (Call call, const std::string& account, std::int32_t status);

    void put (const std::string& service, const std::string& account, const std::string& data);
    bool contains (const std::string& service, const std::string& account) const;
    std::string data (const std::string& service, const std::string& account) const;
    std::size_t size() const;
    std::vector<LoggedCall> calls() const;
    std::vector<LoggedCall> callsOf (Call call) const;

private:
    bool forced (Call call, std::string_view service, std::string_view account, std::int32_t& status);

    mutable std::mutex lock;
    std::map<std::pair<std::string, std::string>, std::string> items;
    std::map<std::pair<Call, std::string>, std::int32_t> forcedStatuses;
    std::vector<LoggedCall> log;
};

} // namespace quillfen::test
