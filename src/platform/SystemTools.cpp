#include "platform/SystemTools.h"

#include <unistd.h>

namespace quillfen::platform
{

SystemTools defaultSystemTools()
{
    SystemTools tools;
    tools.codesign = "/usr/bin/codesign";
    tools.spctl = "/usr/sbin/spctl";
    tools.hdiutil = "/usr/bin/hdiutil";
    tools.pkgutil = "/usr/sbin/pkgutil";
    tools.lsof = ::access ("/usr/sbin/lsof", X_OK) == 0 ? "/usr/sbin/lsof" : "/usr/bin/lsof";
    return tools;
}

} // namespace quillfen::platform
