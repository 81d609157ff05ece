// A browser step for tests: returns a fixed authorization, or runs a hook (which may block on the
// cancel flag or throw), and counts its calls.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "account/VeskBrowserAuthorizer.h"

namespace quillfen::vesk::test
{

class FakeAuthorizer : public VeskBrowserAuthorizer
{
public:
    using Hook = std::function<VeskBrowserAuthorization (std::string_view, const std::atomic<bool>&)>;

    explicit FakeAuthorizer (VeskBrowserAuthorization result = {})
        : authorization (std::move (result))
    {
    }

    void setHook (Hook newHook) { hook = std::move (newHook); }

    VeskBrowserAuthorization authorize (std::string_view origin, const std::atomic<bool>& cancel) override
    {
        ++calls;
        lastOrigin = std::string (origin);
        if (hook)
            return hook (origin, cancel);
        return authorization;
    }

    VeskBrowserAuthorization authorization;
    std::atomic<int> calls{ 0 };
    std::string lastOrigin;

private:
    Hook hook;
};

} // namespace quillfen::vesk::test
