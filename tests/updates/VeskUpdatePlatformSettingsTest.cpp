/*
 * Pins down how the update platform reads its settings and runs tools: which origin lists and team
 * identifiers make it configured, which build settings the lookup knows, that the application's
 * own platform refuses loopback origins, and what an unconfigured platform still does. It also
 * checks the fixed environment given to child tools and how a notarisation assessment is judged.
 * Most tests build a ConfiguredVeskUpdatePlatform from a team and an origin text, and tool calls
 * go through stub scripts so their output and exit status are controlled.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeskBuildSettings.h"
#include "support/ConfiguredVeskUpdatePlatform.h"
#include "support/ScratchFolder.h"
#include "support/StubSystemTools.h"
#include "updates/NativeVeskUpdatePlatform.h"

using namespace quillfen::vesk;
using quillfen::platform::SystemTools;
using quillfen::test::ConfiguredVeskUpdatePlatform;
using quillfen::testing::ScratchFolder;
using quillfen::testing::StubSystemTools;
using quillfen::testing::StubTool;

namespace
{

constexpr auto kTeam = "QFTEST1234";

// Default tool table; only the team and the origin text vary.
ConfiguredVeskUpdatePlatform platformWith (std::string team, std::string origins)
{
    return ConfiguredVeskUpdatePlatform (SystemTools{}, std::move (team), std::move (origins));
}

} // namespace

TEST (VeskUpdatePlatformSettings, OriginListsAreAllValidOrEmptyAsAWhole)
{
    // Nine origins of 240 characters each: every one valid, the whole text over 2048 characters.
    std::string overLong;
    // Each entry is 8 + 232 = 240 characters, and nine of them with eight commas make 2168.
    for (int i = 0; i < 9; ++i)
        overLong += (i > 0 ? "," : "") + std::string ("https://") + std::string (232, char ('a' + i));
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        { "one origin", "https://downloads.example", { "https://downloads.example" } },
        { "two origins",
          "https://a.example,https://b.example:8443",
          { "https://a.example", "https://b.example:8443" } },
        { "a single trailing comma adds nothing", "https://a.example,", { "https://a.example" } },
        { "empty text", "", {} },
        { "only a comma", ",", {} },
        { "empty entry between commas", "https://a.example,,https://b.example", {} },
        { "two trailing commas", "https://a.example,,", {} },
        { "leading comma", ",https://a.example", {} },
        { "another scheme", "https://a.example,http://b.example", {} },
        { "ending in a slash", "https://a.example/", {} },
        { "with a path", "https://a.example/releases", {} },
        { "with a user part", "https://user@a.example", {} },
        { "port of six digits", "https://a.example:443443", {} },
        { "empty port", "https://a.example:", {} },
        { "space after a comma", "https://a.example, https://b.example", {} },
        { "underscore in the host", "https://a_b.example", {} },
        { "upper-case scheme", "HTTPS://a.example", {} },
        { "origin of 254 characters", "https://" + std::string (246, 'a'), { "https://" + std::string (246, 'a') } },
        { "origin of 255 characters", "https://" + std::string (247, 'a'), {} },
        { "text over 2048 characters", overLong, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto platform = platformWith (kTeam, c.text);
        EXPECT_EQ (platform.origins(), c.expected);
        EXPECT_EQ (platform.configured(), ! c.expected.empty());
    }
}

TEST (VeskUpdatePlatformSettings, ATextOfNineValidOriginsWithinTheLimitIsAccepted)
{
    std::string text;
    // Each origin is 8 + 200 + 8 = 216 characters, and nine with eight commas make 1952.
    for (int i = 0; i < 9; ++i)
        text += (i > 0 ? "," : "") + std::string ("https://") + std::string (200, char ('a' + i)) + ".example";
    ASSERT_LE (text.size(), 2048u);

    EXPECT_EQ (platformWith (kTeam, text).origins().size(), 9u);
}

TEST (VeskUpdatePlatformSettings, TheTeamIdentifierMustBeTenUpperCaseLettersOrDigits)
{
    // Nine or eleven characters, lower case, a space, a hyphen and the empty string all leave the
    // platform unconfigured.
    const struct
    {
        const char* team;
        bool configured;
    } cases[] = {
        { "QFTEST1234", true },  { "0123456789", true },  { "QFTEST123", false },  { "QFTEST12345", false },
        { "qftest1234", false }, { "QFTEST 123", false }, { "QFTEST-123", false }, { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.team);
        EXPECT_EQ (platformWith (c.team, "https://downloads.example").configured(), c.configured);
    }
}

TEST (VeskUpdatePlatformSettings, TheLookupKnowsOnlyTheTwoBuildSettings)
{
    // The static lookup maps exactly these two names, case included, to the compiled-in build
    // values and gives an empty string for anything else.
    EXPECT_EQ (NativeVeskUpdatePlatform::buildSetting ("QUILLFEN_DEVELOPER_TEAM_ID"), build::kDeveloperTeamId);
    EXPECT_EQ (NativeVeskUpdatePlatform::buildSetting ("QUILLFEN_VESK_DOWNLOAD_ORIGINS"), build::kDownloadOrigins);
    EXPECT_EQ (NativeVeskUpdatePlatform::buildSetting ("VESK_ACCOUNT_ORIGIN"), "");
    EXPECT_EQ (NativeVeskUpdatePlatform::buildSetting ("quillfen_developer_team_id"), "");

    const NativeVeskUpdatePlatform platform;
    EXPECT_EQ (platform.config ("QUILLFEN_DEVELOPER_TEAM_ID"), build::kDeveloperTeamId);
    EXPECT_EQ (platform.config ("QUILLFEN_VESK_DOWNLOAD_ORIGINS"), build::kDownloadOrigins);
    // config gives the same two values and an empty string even for HOME.
    EXPECT_EQ (platform.config ("HOME"), "");
}

TEST (VeskUpdatePlatformSettings, TheApplicationsPlatformNeverAcceptsAPlainLoopbackOrigin)
{
    // The factory must produce the native type, and both it and a directly built native platform
    // reject a plain-http loopback origin.
    const auto made = makeNativeVeskUpdatePlatform();
    const auto* native = dynamic_cast<const NativeVeskUpdatePlatform*> (made.get());
    ASSERT_NE (native, nullptr);
    EXPECT_FALSE (native->validOrigin ("http://127.0.0.1:8080"));
    EXPECT_FALSE (NativeVeskUpdatePlatform (SystemTools{}).validOrigin ("http://127.0.0.1:8080"));

    // The test platform accepts only the exact configured origin: another address, localhost or a
    // missing port all fail.
    const auto test = platformWith (kTeam, "http://127.0.0.1:8080");
    EXPECT_TRUE (test.validOrigin ("http://127.0.0.1:8080"));
    EXPECT_FALSE (test.validOrigin ("http://127.0.0.2:8080"));
    EXPECT_FALSE (test.validOrigin ("http://localhost:8080"));
    EXPECT_FALSE (test.validOrigin ("http://127.0.0.1"));
}

TEST (VeskUpdatePlatformSettings, ABuildWithoutATeamIdentifierIsNotConfigured)
{
    // Only meaningful in a build whose team identifier is not ten characters long.
    if (std::string (build::kDeveloperTeamId).size() == 10)
        GTEST_SKIP() << "this build sets a signing team";
    EXPECT_FALSE (makeNativeVeskUpdatePlatform()->configured());
}

TEST (VeskUpdatePlatformSettings, AnUnconfiguredPlatformChecksNothingAndStartsNoTool)
{
    ScratchFolder scratch;
    StubSystemTools stubs (scratch / "tools");
    // Every stub tool would succeed, so any failure below comes from the empty team, and the empty
    // call log shows that no tool started.
    for (const auto tool : { StubTool::codesign, StubTool::spctl, StubTool::hdiutil, StubTool::pkgutil })
        stubs.setBody (tool, "exit 0");
    ConfiguredVeskUpdatePlatform platform (stubs.table(), "", "https://downloads.example");
    const std::atomic<bool> cancel{ false };
    ASSERT_TRUE (quillfen::testing::writeTextFile (scratch / "release.pkg", "x"));

    VeskReleaseManifest manifest;
    manifest.sku = "marrow-comp";
    manifest.version = "1.4.2";
    EXPECT_TRUE (platform.unpack (scratch / "release.pkg", manifest, scratch.path(), cancel).empty());
    EXPECT_FALSE (platform.verifyBundle (scratch.path(), VeskSku::marrowComp, "1.4.2", cancel));
    EXPECT_FALSE (platform.download ("https://downloads.example/r.pkg", scratch / "download", 1, cancel, {}));
    EXPECT_TRUE (stubs.calls().empty());
    // Download also created no destination file.
    EXPECT_FALSE (std::filesystem::exists (scratch / "download"));
}

TEST (VeskUpdatePlatformSettings, TheBaseReleaseOfAWorkspaceDoesNothingAndSucceeds)
{
    // Only the required overrides are defined, so releaseWorkspace comes from the base class.
    struct Minimal final : VeskUpdatePlatform
    {
        bool configured() const override { return false; }
        bool download (const std::string&, const std::filesystem::path&, std::uint64_t, const std::atomic<bool>&,
                       const std::function<void (double)>&) override
        {
            return false;
        }
        std::vector<VeskUpdatePayload> unpack (const std::filesystem::path&, const VeskReleaseManifest&,
                                               const std::filesystem::path&, const std::atomic<bool>&) override
        {
            return {};
        }
        bool verifyBundle (const std::filesystem::path&, VeskSku, const std::string&, const std::atomic<bool>&) override
        {
            return false;
        }
        bool hostsIdle (const std::vector<std::filesystem::path>&, const std::atomic<bool>&) override { return false; }
    };

    Minimal platform;
    // Empty, root, relative and missing paths all return true.
    for (const auto* path : { "", "/", "relative/folder", "/no/such/workspace" })
    {
        SCOPED_TRACE (path);
        EXPECT_TRUE (platform.releaseWorkspace (path));
    }
}

TEST (VeskUpdatePlatformSettings, ToolsRunWithOnlyTheFixedMinimalEnvironment)
{
    // A made-up variable and a German locale are set in this process, and neither may reach the
    // child.
    ASSERT_EQ (::setenv ("VESK_PLATFORM_PROBE", "leaked", 1), 0);
    ASSERT_EQ (::setenv ("LC_ALL", "de_DE.UTF-8", 1), 0);
    const auto platform = platformWith (kTeam, "https://downloads.example");
    const std::atomic<bool> cancel{ false };

    const auto result = platform.command ({ "/usr/bin/env" }, cancel, 30);
    ::unsetenv ("VESK_PLATFORM_PROBE");
    ::unsetenv ("LC_ALL");

    EXPECT_EQ (result.status, 0);
    // The child sees exactly PATH and LC_ALL=C in that order: the probe is dropped and the
    // inherited LC_ALL is replaced.
    EXPECT_EQ (result.output, "PATH=/usr/bin:/bin:/usr/sbin:/sbin\nLC_ALL=C\n");
    // A relative program path is refused with status -1.
    EXPECT_EQ (platform.command ({ "usr/bin/env" }, cancel, 30).status, -1);
}

TEST (VeskUpdatePlatformSettings, AnAssessmentPassesOnlyWithStatusZeroAndTheNotarisationSource)
{
    ScratchFolder scratch;
    StubSystemTools stubs (scratch / "tools");
    const auto platform = ConfiguredVeskUpdatePlatform (stubs.table(), kTeam, "https://downloads.example");
    const std::atomic<bool> cancel{ false };
    // Passing needs both status 0 and a "source=Notarized Developer ID" line; a plain Developer ID
    // source, a non-zero exit, a rejection, or a kill by signal after the right line all fail.
    const struct
    {
        const char* body;
        bool notarized;
    } cases[] = {
        { "echo 'x: accepted'; echo 'source=Notarized Developer ID'; exit 0", true },
        { "echo 'x: accepted'; echo 'source=Developer ID'; exit 0", false },
        { "echo 'source=Notarized Developer ID'; exit 3", false },
        { "echo 'x: rejected'; exit 0", false },
        { "echo 'source=Notarized Developer ID'; kill -KILL $$", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        stubs.setBody (StubTool::spctl, c.body);
        // The stub's own path is the program to run, so its scripted body decides the output and
        // status.
        EXPECT_EQ (platform.notarized ({ stubs.path (StubTool::spctl).string(), "--assess", "x" }, cancel),
                   c.notarized);
    }
}
