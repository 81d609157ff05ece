// The native update platform as the tests run it: identical in every rule, but with the signing
// team, the download origins and the tool table given by the test, and also accepting the plain
// origin "http://127.0.0.1:<port>" of a loopback test server. Only the test support library has
// it; the application's platform takes the build settings and downloads over https only.
#pragma once

#include <string>

#include "updates/NativeVeskUpdatePlatform.h"

namespace quillfen::test
{

class ConfiguredVeskUpdatePlatform final : public vesk::NativeVeskUpdatePlatform
{
public:
    ConfiguredVeskUpdatePlatform (platform::SystemTools toolTable, std::string team, std::string originsText)
        : NativeVeskUpdatePlatform (std::move (toolTable), std::move (team), std::move (originsText),
                                    DownloadPolicy::httpsOrLoopbackForTests)
    {
    }
};

} // namespace quillfen::test
