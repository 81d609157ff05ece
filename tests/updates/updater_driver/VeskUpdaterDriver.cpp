// Crash driver for the updater tests: runs a check and a two-format installation (Audio Unit and
// VST3 of the first product, release 7) in a process of its own, on the updater test world below
// ROOT, and kills itself with SIGKILL at a chosen moment, so that the test can run the next
// start-up's recovery on what a real crash leaves.
//
//   vesk_updater_driver ROOT between|after-commit
//
// between: killed at the first check of the second exchange, when the first bundle is exchanged
// under the undo record. after-commit: while the last exchange is checked, the driver itself takes
// the first bundle's swap lock, so finishing that bundle after the commit record fails; once the
// installation has reported it, the driver is killed with the commit record on disk.
// Exit status when no kill happened: 100 bad arguments, 101 no offer, 102 unexpected report.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "support/VeskUpdaterTestKit.h"

using namespace quillfen::vesk;

int main (int argc, char** argv)
{
    if (argc != 3)
        return 100;
    const std::string mode = argv[2];
    if (mode != "between" && mode != "after-commit")
        return 100;

    test::UpdaterWorld world (argv[1]);
    const auto sku = VeskSku::marrowComp;
    world.offerRelease (sku, 7, "marrow release 7");
    if (world.checkNow().offers.size() != 1)
        return 101;

    const auto audioUnit = world.bundle (sku, VeskPluginFormat::audioUnit);
    world.platform->onVerifyBundle = [&] (int call, const std::filesystem::path&)
    {
        if (mode == "between" && call == 5)
            ::raise (SIGKILL);
        if (mode == "after-commit" && call == 6)
        {
            const auto lock = audioUnit.parent_path() / ("." + audioUnit.filename().string() + ".update") / "lock";
            const int fd = ::open (lock.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || ::flock (fd, LOCK_EX | LOCK_NB) != 0)
                std::exit (102);
            // Held until the process dies.
        }
    };

    const auto after = world.installNow (sku, { VeskPluginFormat::audioUnit, VeskPluginFormat::vst3 });
    if (mode == "after-commit"
        && after.message == "The update needs recovery. Restart the Vesk before opening your DAW.")
        ::raise (SIGKILL);
    return 102;
}
