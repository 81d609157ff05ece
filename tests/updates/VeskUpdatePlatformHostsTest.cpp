/*
 * Checks hostsIdle, which reports whether nothing on the machine is using the given plug-in
 * bundles: no known host or product application is running and no process holds a bundle's
 * executable open. Fake applications are launched with chosen bundle identifiers, and a stub lsof
 * with a scripted body stands in for the real tool and records its arguments. Missing bundles are
 * skipped without running lsof, while bundles that cannot be inspected count as busy. A last
 * section repeats the open-file check with the machine's own lsof when one is executable.
 */
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/SystemTools.h"
#include "support/BundleFixtures.h"
#include "support/ConfiguredVeskUpdatePlatform.h"
#include "support/ScratchFolder.h"
#include "support/StubSystemTools.h"

namespace fs = std::filesystem;
using namespace quillfen::testing;
using quillfen::test::ConfiguredVeskUpdatePlatform;

namespace
{

constexpr auto kTeam = "QFTEST1234";

} // namespace

// One test on purpose: the check reads the machine's whole process list, so the fake hosts it
// starts must never run while another of these checks expects an idle machine.
TEST (VeskUpdatePlatformHosts, RunningHostsProductApplicationsAndOpenExecutablesMakeTheMachineBusy)
{
    ScratchFolder scratch;
    StubSystemTools stubs (scratch / "tools");
    // The stub tool table lets each lsof run be scripted and logged.
    ConfiguredVeskUpdatePlatform platform (stubs.table(), kTeam, "https://downloads.example");
    const std::atomic<bool> clear{ false };
    const std::atomic<bool> set{ true };

    {
        SCOPED_TRACE ("nothing running, no existing bundle");
        EXPECT_TRUE (platform.hostsIdle ({}, clear));
        EXPECT_TRUE (platform.hostsIdle ({ scratch / "Missing.vst3", scratch / "Missing.component" }, clear));
        EXPECT_TRUE (stubs.calls().empty()); // lsof was never started
        // A set cancel flag gives busy even when nothing is running.
        EXPECT_FALSE (platform.hostsIdle ({}, set));
    }

    // Host rows match whatever their case and whatever follows the vendor part, yet
    // "com.steinbergx.tool" and a bare "com.bitwig" stay idle; product rows must match exactly, so
    // a case change is idle.
    const struct
    {
        const char* identifier;
        bool idle;
    } running[] = {
        { "com.steinberg.cubase14", false },
        { "com.steinberg.any-name", false },
        { "COM.ABLETON.LIVE.12", false },
        { "com.apple.logic10", false },
        { "com.apple.GarageBand10", false },
        { "com.avid.protools", false },
        { "com.cockos.reaper", false },
        { "com.presonus.studioone6", false },
        { "com.bitwig.BitwigStudio", false },
        { "com.image-line.flstudio", false },
        { "com.quillfenaudio.plugins.lumen-eq", false },
        { "com.quillfenaudio.plugins.wicket-meter", false }, // unpublished rows count too
        { "com.quillfenaudio.plugins.LUMEN-EQ", true },      // products compare exactly
        { "com.steinbergx.tool", true },
        { "com.bitwig", true },
        { "org.example.editor", true },
    };
    for (const auto& r : running)
    {
        SCOPED_TRACE (r.identifier);
        // Each fake application lives only for its own iteration, so the next row starts with it
        // gone.
        const RunningFakeApplication application (scratch / "apps" / (std::string (r.identifier) + ".app"),
                                                  r.identifier);
        ASSERT_TRUE (application.running());
        EXPECT_EQ (platform.hostsIdle ({}, clear), r.idle);
    }

    const auto bundle = scratch / "Marrow Comp.vst3";
    ASSERT_TRUE (writeBundle (bundle));
    const auto executable = bundle / "Contents" / "MacOS" / "Marrow Comp";
    // Only exit 1 with no output counts as idle; a listed process, any output, exit 0, another
    // status or death by signal all mean busy.
    const struct
    {
        const char* lsofBody;
        bool idle;
    } answers[] = {
        { "exit 1", true },
        { "echo p4242; echo \"n$5\"; exit 0", false },
        { "echo p4242; exit 1", false },
        { "echo 'lsof: status error'; exit 1", false },
        { "exit 0", false },
        { "exit 2", false },
        { "kill -KILL $$", false },
    };
    for (const auto& a : answers)
    {
        SCOPED_TRACE (a.lsofBody);
        stubs.setBody (StubTool::lsof, a.lsofBody);
        const auto before = stubs.callsOf (StubTool::lsof).size();
        // Missing.app is skipped, so lsof runs once, for the existing bundle's executable.
        EXPECT_EQ (platform.hostsIdle ({ scratch / "Missing.app", bundle }, clear), a.idle);
        const auto calls = stubs.callsOf (StubTool::lsof);
        ASSERT_EQ (calls.size(), before + 1);
        // "--" ends the options, so the executable path is always read as a file name.
        EXPECT_EQ (calls.back(), (std::vector<std::string>{ "-n", "-P", "-Fpn", "--", executable.string() }));
    }

    {
        SCOPED_TRACE ("an existing bundle without a usable executable name");
        stubs.setBody (StubTool::lsof, "exit 1");
        const auto before = stubs.calls().size();
        const auto noName = scratch / "NoName.vst3";
        fs::create_directories (noName / "Contents");
        ASSERT_TRUE (writeTextFile (noName / "Contents" / "Info.plist", xmlPlist ({ { "CFBundleIdentifier", "x" } })));
        const auto slashed = scratch / "Slashed.vst3";
        BundleSpec withSlash;
        withSlash.executable = "../../elsewhere";
        ASSERT_TRUE (writeBundle (slashed, withSlash));

        // With no usable executable name there is nothing to ask lsof about, and the bundle counts
        // as busy, not idle.
        EXPECT_FALSE (platform.hostsIdle ({ noName }, clear));
        EXPECT_FALSE (platform.hostsIdle ({ slashed }, clear));
        EXPECT_EQ (stubs.calls().size(), before);
    }

    {
        SCOPED_TRACE ("a bundle whose existence cannot be told is not skipped");
        stubs.setBody (StubTool::lsof, "exit 1");
        const auto before = stubs.calls().size();
        fs::create_symlink ("loop", scratch / "loop"); // every look below it ends in ELOOP

        // An error while testing for existence makes the answer busy instead of treating the
        // bundle as missing.
        EXPECT_FALSE (platform.hostsIdle ({ scratch / "loop" / "Marrow Comp.vst3" }, clear));
        EXPECT_EQ (stubs.calls().size(), before);
    }

    // The real lsof of this machine, through the tool table's default path.
    const auto tools = quillfen::platform::defaultSystemTools();
    // This section is skipped when the default lsof path is not executable on this machine.
    if (::access (tools.lsof.c_str(), X_OK) != 0)
        return;
    SCOPED_TRACE ("lsof of this machine");
    ConfiguredVeskUpdatePlatform native (tools, kTeam, "https://downloads.example");
    EXPECT_TRUE (native.hostsIdle ({ bundle }, clear));
    // Holding the executable open makes the real lsof report it, and closing it brings back idle.
    const int held = ::open (executable.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (held, 0);
    EXPECT_FALSE (native.hostsIdle ({ bundle }, clear));
    ::close (held);
    EXPECT_TRUE (native.hostsIdle ({ bundle }, clear));
}
