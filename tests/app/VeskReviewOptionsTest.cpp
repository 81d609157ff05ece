// The command line: which review runs, with which folder and fixtures file, and whether a second
// instance may start, for the forms people actually type (with "=", with a space, relative, absolute,
// two options at once) and the text JUCE hands over for an argument holding a space.
#include <gtest/gtest.h>

#include "app/VeskReviewOptions.h"

using namespace quillfen::vesk;

namespace
{

const char* nameOf (VeskReviewKind kind)
{
    switch (kind)
    {
        case VeskReviewKind::none: return "none";
        case VeskReviewKind::account: return "account";
        case VeskReviewKind::updater: return "updater";
        case VeskReviewKind::browserAuth: return "browserAuth";
        case VeskReviewKind::lifetime: return "lifetime";
        case VeskReviewKind::shell: return "shell";
    }
    return "?";
}

} // namespace

TEST (VeskReviewOptions, SelectsTheFirstReviewInFixedOrderAndResolvesItsValues)
{
    const juce::File cwd ("/srv/vesk-work/run");
    struct Case
    {
        const char* commandLine;
        VeskReviewKind kind;
        /** Full path of the folder and fixtures file; empty for the empty juce::File. */
        const char* folder;
        const char* fixtures;
    };
    const Case cases[] = {
        { "", VeskReviewKind::none, "", "" },
        { "--verbose somefile", VeskReviewKind::none, "", "" },
        { "--release-fixtures=fx.json", VeskReviewKind::none, "", "" },
        // Near misses of an option are not the option.
        { "--shell-reviewer=out -shell-review=out --SHELL-REVIEW=out", VeskReviewKind::none, "", "" },

        { "--shell-review=out", VeskReviewKind::shell, "/srv/vesk-work/run/out", "" },
        { "--shell-review=shots/today", VeskReviewKind::shell, "/srv/vesk-work/run/shots/today", "" },
        { "--shell-review=../up", VeskReviewKind::shell, "/srv/vesk-work/up", "" },
        { "--shell-review=/var/shots", VeskReviewKind::shell, "/var/shots", "" },
        // An empty shell value names the working directory itself, also when the folder was
        // given as the next argument.
        { "--shell-review", VeskReviewKind::shell, "/srv/vesk-work/run", "" },
        { "--shell-review=", VeskReviewKind::shell, "/srv/vesk-work/run", "" },
        { "--shell-review out", VeskReviewKind::shell, "/srv/vesk-work/run", "" },
        { "--shell-review=a=b", VeskReviewKind::shell, "/srv/vesk-work/run/a=b", "" },
        // JUCE quotes an argument that holds a space when it joins the command line.
        { "\"--shell-review=my shots\"", VeskReviewKind::shell, "/srv/vesk-work/run/my shots", "" },

        { "--account-review=out", VeskReviewKind::account, "/srv/vesk-work/run/out", "" },
        { "--account-review=/var/acc", VeskReviewKind::account, "/var/acc", "" },
        { "--account-review out", VeskReviewKind::account, "", "" },
        { "--account-review", VeskReviewKind::account, "", "" },

        { "--updater-review=up", VeskReviewKind::updater, "/srv/vesk-work/run/up", "" },
        { "--updater-review=up --release-fixtures=fx.json", VeskReviewKind::updater, "/srv/vesk-work/run/up",
          "/srv/vesk-work/run/fx.json" },
        { "--release-fixtures=/etc/fx.json --updater-review=up", VeskReviewKind::updater, "/srv/vesk-work/run/up",
          "/etc/fx.json" },
        { "--updater-review=up --release-fixtures fx.json", VeskReviewKind::updater, "/srv/vesk-work/run/up", "" },
        { "--updater-review=up --release-fixtures=", VeskReviewKind::updater, "/srv/vesk-work/run/up", "" },
        { "--updater-review up", VeskReviewKind::updater, "", "" },

        { "--browser-auth-review", VeskReviewKind::browserAuth, "", "" },
        { "--lifetime-review", VeskReviewKind::lifetime, "", "" },
        { "--lifetime-review=ignored", VeskReviewKind::lifetime, "", "" },

        // Two options: the fixed order decides, not the order on the command line.
        { "--shell-review=s --account-review=a", VeskReviewKind::account, "/srv/vesk-work/run/a", "" },
        { "--lifetime-review --updater-review=u", VeskReviewKind::updater, "/srv/vesk-work/run/u", "" },
        { "--lifetime-review --browser-auth-review", VeskReviewKind::browserAuth, "", "" },
        { "--shell-review=s --lifetime-review", VeskReviewKind::lifetime, "", "" },
        { "--shell-review=s --release-fixtures=fx.json", VeskReviewKind::shell, "/srv/vesk-work/run/s", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        const auto arguments = makeVeskArgumentList (c.commandLine);
        const auto options = parseVeskReviewOptions (arguments, cwd);
        EXPECT_STREQ (nameOf (options.kind), nameOf (c.kind));
        EXPECT_EQ (options.folder.getFullPathName(), juce::String (c.folder));
        EXPECT_EQ (options.fixtures.getFullPathName(), juce::String (c.fixtures));
        EXPECT_EQ (options.folder == juce::File(), juce::String (c.folder).isEmpty());

        // A review may run beside an open window; anything else gives way to the running instance.
        EXPECT_EQ (veskReviewAllowsAnotherInstance (arguments), c.kind != VeskReviewKind::none);
    }
}

TEST (VeskReviewOptions, ReadsTheExecutableNameAndEveryArgumentOfTheText)
{
    const auto arguments = makeVeskArgumentList ("  --lifetime-review   --shell-review=x  ");
    EXPECT_EQ (arguments.executableName, juce::String ("QuillfenVesk"));
    ASSERT_EQ (arguments.size(), 2);
    EXPECT_EQ (arguments[0].text, juce::String ("--lifetime-review"));
    EXPECT_EQ (arguments[1].text, juce::String ("--shell-review=x"));
}
