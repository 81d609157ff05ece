/*
 * Builds the tool table from the paths the build settings give.
 */
#include "platform/SystemTools.h"

#include "VeskBuildSettings.h"

#include <unistd.h>

namespace quillfen::platform
{

SystemTools defaultSystemTools()
{
    SystemTools tools;
    tools.codesign = vesk::build::kToolCodesign;
    tools.spctl = vesk::build::kToolSpctl;
    tools.hdiutil = vesk::build::kToolHdiutil;
    tools.pkgutil = vesk::build::kToolPkgutil;
    tools.lsof = vesk::build::kToolLsof;
    if (tools.lsof.empty())
        tools.lsof = ::access ("/usr/sbin/lsof", X_OK) == 0 ? "/usr/sbin/lsof" : "/usr/bin/lsof";
    return tools;
}

} // namespace quillfen::platform
