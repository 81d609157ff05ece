// The privacy card: which recorded lines count as a current choice, what the start-up check makes of
// the file at that path (missing, empty, a pipe, far too long), what a click records and how the
// card looks. Each test points HOME and XDG_CONFIG_HOME at a folder of its own.
#include "VeskUiTestSupport.h"

#include "VeskBuildSettings.h"
#include "ui/VeskPrivacyNotice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen::vesk
{
namespace
{

namespace fs = std::filesystem;

// Fixed so that the choiceIsCurrent cases give the same answers on any run, independent of the
// clock.
constexpr juce::int64 kNow = 1765000000000; // a present-day time in milliseconds
// 180 days in milliseconds (180 × 86 400 000 = 15 552 000 000). The cases below show that a line
// exactly this old no longer counts, while one a millisecond younger still does.
constexpr juce::int64 kLifetime = 15552000000;

// Builds a recorded line in the form "v1|<choice>|<time>"; line ("accept", 1000) gives
// "v1|accept|1000".
juce::String line (const char* choice, juce::int64 time)
{
    return juce::String ("v1|") + choice + "|" + juce::String (time);
}

//==============================================================================
/** A private HOME with its configuration folder, restored afterwards. */
class VeskPrivacyNoticeFile : public ::testing::Test
{
protected:
    // The folder name holds the process id and the test name, so concurrent runs and separate
    // tests never share a folder. It is removed first so that leftovers from an interrupted run
    // cannot decide a result.
    void SetUp() override
    {
        root = fs::temp_directory_path()
               / ("vesk-privacy-" + std::to_string (::getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all (root);
        fs::create_directories (root);
        // Both variables point inside root, so the notice's file lands under root/.config, as
        // LivesInTheApplicationDataFolder checks.
        saveAndSet ("HOME", root.string(), savedHome);
        saveAndSet ("XDG_CONFIG_HOME", (root / ".config").string(), savedConfigHome);
    }

    // The variables are restored before the folder goes. The error_code overload of remove_all
    // keeps a failed removal from throwing out of TearDown.
    void TearDown() override
    {
        restore ("HOME", savedHome);
        restore ("XDG_CONFIG_HOME", savedConfigHome);
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    fs::path configFolder() const { return root / ".config"; }
    fs::path choiceFolder() const { return configFolder() / "QuillFen Audio VESK"; }
    fs::path choicePath() const { return choiceFolder() / "privacy-choice.txt"; }

    // The ofstream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before the next line reads it.
    void writeChoiceFile (const std::string& bytes) const
    {
        fs::create_directories (choiceFolder());
        std::ofstream (choicePath(), std::ios::binary) << bytes;
    }

    static std::string readBytes (const fs::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Finds the one direct child TextButton with this text and reports a failure if there are none
    // or several. at (0) throws when nothing was found, which ends the test instead of
    // dereferencing an empty list.
    static juce::TextButton& button (VeskPrivacyNotice& notice, const juce::String& text)
    {
        std::vector<juce::TextButton*> found;
        for (auto* child : notice.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                found.push_back (b);
        EXPECT_EQ (found.size(), 1u) << text;
        return *found.at (0);
    }

    fs::path root;

private:
    // Saves the old value only if the variable was set, so restore can unset a variable that was
    // absent and leave the environment as it found it.
    static void saveAndSet (const char* name, const std::string& value, std::optional<std::string>& saved)
    {
        if (const char* old = std::getenv (name))
            saved = old;
        ::setenv (name, value.c_str(), 1);
    }

    // With a saved value the variable is put back; without one it is removed again.
    static void restore (const char* name, const std::optional<std::string>& saved)
    {
        if (saved)
            ::setenv (name, saved->c_str(), 1);
        else
            ::unsetenv (name);
    }

    std::optional<std::string> savedHome, savedConfigHome;
};

//==============================================================================
TEST (VeskPrivacyNotice, ChoiceIsCurrentOnlyForAnExactRecentLine)
{
    // The cases pin the format to the exact text "v1|accept|" or "v1|reject|" followed by digits
    // and nothing else. The time must be later than now minus kLifetime and not later than now:
    // kNow - kLifetime is refused while one millisecond later is accepted, and kNow is accepted
    // while kNow + 1 is refused. kNow - 1000 has 13 digits, so three leading zeros give 16 digits
    // and are accepted, while four give 17 and are refused.
    const struct
    {
        const char* name;
        juce::String text;
        bool current;
    } cases[] = {
        { "accept a second ago", line ("accept", kNow - 1000), true },
        { "reject a second ago", line ("reject", kNow - 1000), true },
        { "exactly 180 days ago", line ("accept", kNow - kLifetime), false },
        { "one millisecond less than 180 days ago", line ("accept", kNow - kLifetime + 1), true },
        { "made now", line ("accept", kNow), true },
        { "one millisecond in the future", line ("accept", kNow + 1), false },
        { "time zero", "v1|accept|0", false },
        { "followed by a line end", line ("accept", kNow - 1000) + "\n", false },
        { "followed by CR LF", line ("accept", kNow - 1000) + "\r\n", false },
        { "leading space", " " + line ("accept", kNow - 1000), false },
        { "space before the time", "v1|accept| " + juce::String (kNow - 1000), false },
        { "choice in other letter case", line ("Accept", kNow - 1000), false },
        { "version v2", "v2|accept|" + juce::String (kNow - 1000), false },
        { "version in upper case", "V1|accept|" + juce::String (kNow - 1000), false },
        { "another choice word", line ("maybe", kNow - 1000), false },
        { "16 digits with leading zeros", "v1|accept|000" + juce::String (kNow - 1000), true },
        { "17 digits, in range", "v1|accept|0000" + juce::String (kNow - 1000), false },
        { "leading plus", "v1|accept|+" + juce::String (kNow - 1000), false },
        { "leading minus", "v1|accept|-" + juce::String (kNow - 1000), false },
        { "one more bar at the end", line ("accept", kNow - 1000) + "|", false },
        { "without the time", "v1|accept", false },
        { "empty time", "v1|accept|", false },
        { "empty text", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The text is streamed with the failure so a wrong answer shows the exact line.
        EXPECT_EQ (VeskPrivacyNotice::choiceIsCurrent (c.text, kNow), c.current) << c.text;
    }
}

TEST_F (VeskPrivacyNoticeFile, LivesInTheApplicationDataFolder)
{
    // Only asking for the location must not create the folder, as the next line checks.
    EXPECT_EQ (VeskPrivacyNotice::file().getFullPathName().toStdString(), choicePath().string());
    EXPECT_FALSE (fs::exists (choiceFolder())) << "asking for the location creates nothing";
}

TEST_F (VeskPrivacyNoticeFile, NeedsAChoiceUnlessTheFileHoldsACurrentLine)
{
    // needsChoice is given no time, so these lines are built from the real clock; a minute's
    // margin keeps the "current" line current while the test runs.
    const auto now = juce::Time::currentTimeMillis();
    const auto current = line ("reject", now - 60000).toStdString();
    const std::string bom = "\xef\xbb\xbf";

    // The "current" line is "v1|reject|" plus 13 digits, 23 bytes in all. The 64-byte case
    // therefore pads it with 41 zero bytes and is still read, while the 65-byte case is one byte
    // too long to be read at all.
    const struct
    {
        const char* name;
        std::optional<std::string> content; // none: no file
        bool needsChoice;
    } cases[] = {
        { "missing file", std::nullopt, true },
        { "empty file", std::string(), true },
        { "current line", current, false },
        { "current line with a byte-order mark, read as a whole-file text read reads it", bom + current, false },
        { "line end after the line", current + "\n", true },
        { "older than 180 days", line ("accept", now - kLifetime - 1000).toStdString(), true },
        { "malformed", "accepted", true },
        // A whole-file text read stops at a zero byte; within the few dozen bytes read that still
        // counts, but a longer file is never read.
        { "zero bytes after the line, 64 in all", current + std::string (64 - current.size(), '\0'), false },
        { "zero bytes after the line, 65 in all", current + std::string (65 - current.size(), '\0'), true },
        { "current line and a megabyte behind a zero byte", current + '\0' + std::string (1 << 20, 'x'), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::error_code ignored;
        // Each case starts with no folder, so a previous case's file cannot answer for this one.
        fs::remove_all (choiceFolder(), ignored);
        if (c.content)
            writeChoiceFile (*c.content);
        // A fresh notice for each case, so nothing read by an earlier instance is reused.
        EXPECT_EQ (VeskPrivacyNotice().needsChoice(), c.needsChoice);
    }

    SCOPED_TRACE ("a folder at the file's path");
    fs::remove_all (choiceFolder());
    // A folder standing where the file should be counts as no choice made.
    fs::create_directories (choicePath());
    EXPECT_TRUE (VeskPrivacyNotice().needsChoice());
}

TEST_F (VeskPrivacyNoticeFile, APipeAtThePathAnswersAtOnce)
{
    fs::create_directories (choiceFolder());
    // A named pipe at the file's path: opening it for reading with no writer can block, which is
    // what this test watches for.
    ASSERT_EQ (::mkfifo (choicePath().c_str(), 0600), 0);

    VeskPrivacyNotice notice;
    const auto started = std::chrono::steady_clock::now();
    // Runs the check on another thread so that a blocked open shows up as a timeout here rather
    // than hanging the whole test run.
    auto answer = std::async (std::launch::async, [&notice] { return notice.needsChoice(); });
    if (answer.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
    {
        // Release a reader stuck in open() so that the test ends with a failure, not a hang.
        const int writer = ::open (choicePath().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
        ADD_FAILURE() << "needsChoice blocked on a pipe";
    }
    // get waits for the answer, which after the release above is available even if the reader was
    // stuck.
    EXPECT_TRUE (answer.get());
    // Timed from before the thread started, so an answer that came only after the release still
    // fails this check.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (1));
}

TEST_F (VeskPrivacyNoticeFile, EachButtonRecordsItsChoiceAsOneWholeLineAndHidesTheCard)
{
    const struct
    {
        const char* button;
        const char* prefix;
    } cases[] = { { "Accept all", "v1|accept|" }, { "Reject optional", "v1|reject|" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        // A longer earlier file: the new line replaces it whole.
        writeChoiceFile (std::string (200, 'z'));

        VeskPrivacyNotice notice;
        // Made visible first, so that hiding the card after the click can be observed.
        notice.setVisible (true);
        ASSERT_TRUE (notice.needsChoice());
        const auto before = juce::Time::currentTimeMillis();
        button (notice, c.button).triggerClick();
        // Lets any work the click posted to the message loop run before the file and the
        // visibility are checked.
        test::pumpMessages();
        const auto after = juce::Time::currentTimeMillis();

        EXPECT_FALSE (notice.isVisible());
        const auto written = readBytes (choicePath());
        const std::string prefix = c.prefix;
        // Exactly the prefix and 13 digits, with no line end: choiceIsCurrent refuses a trailing
        // newline. The earlier 200-byte file is gone entirely, so the file was replaced rather
        // than overwritten in place.
        ASSERT_EQ (written.size(), prefix.size() + 13) << written;
        EXPECT_EQ (written.substr (0, prefix.size()), prefix);
        const auto digits = written.substr (prefix.size());
        EXPECT_EQ (digits.find_first_not_of ("0123456789"), std::string::npos) << written;
        const auto time = std::stoll (digits);
        // The recorded time must fall between the readings taken just before and just after the
        // click.
        EXPECT_GE (time, before);
        EXPECT_LE (time, after);
        EXPECT_FALSE (notice.needsChoice());

        // Nothing but the file itself is left in the folder (no temporary file).
        std::vector<std::string> names;
        // Lists the folder to catch a leftover temporary or renamed file next to the choice file.
        for (const auto& entry : fs::directory_iterator (choiceFolder()))
            names.push_back (entry.path().filename().string());
        EXPECT_EQ (names, std::vector<std::string>{ "privacy-choice.txt" });
    }
}

TEST_F (VeskPrivacyNoticeFile, AChoiceFolderThatCannotBeMadeHidesTheCardAndWritesNothing)
{
    const struct
    {
        const char* name;
        fs::path blocker; // a plain file where a folder has to go
    } cases[] = {
        { "a file in place of the application's folder", choiceFolder() },
        { "a file in place of the configuration folder", configFolder() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::error_code ignored;
        // The whole configuration folder is cleared, so the two cases cannot block each other.
        fs::remove_all (configFolder(), ignored);
        // Creates the parent, then puts a plain file where a folder is needed, so the notice
        // cannot make its folder.
        fs::create_directories (c.blocker.parent_path());
        std::ofstream (c.blocker, std::ios::binary) << "in the way";

        VeskPrivacyNotice notice;
        notice.setVisible (true);
        button (notice, "Accept all").triggerClick();
        test::pumpMessages();

        EXPECT_FALSE (notice.isVisible());
        // The blocking file must be left as it was, not replaced or truncated.
        EXPECT_TRUE (fs::is_regular_file (c.blocker));
        EXPECT_EQ (readBytes (c.blocker), "in the way");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (c.blocker.parent_path()))
            names.push_back (entry.path().filename().string());
        EXPECT_EQ (names, std::vector<std::string>{ c.blocker.filename().string() });
        // Nothing was recorded, so the choice is still needed at the next check.
        EXPECT_TRUE (notice.needsChoice());
    }
}

//==============================================================================
TEST_F (VeskPrivacyNoticeFile, LaysOutAndDrawsTheCardWithItsTextsAndPolicyLink)
{
    VeskPrivacyNotice notice;
    // The expected bounds below hold for this 420 x 238 card.
    notice.setBounds (0, 0, 420, 238);

    juce::HyperlinkButton* link = nullptr;
    juce::Label* title = nullptr;
    juce::Label* body = nullptr;
    for (auto* child : notice.getChildren())
    {
        if (auto* l = dynamic_cast<juce::HyperlinkButton*> (child))
            link = l;
        if (auto* label = dynamic_cast<juce::Label*> (child))
            (title == nullptr ? title : body) = label;
    }
    ASSERT_NE (link, nullptr);
    ASSERT_NE (title, nullptr);
    ASSERT_NE (body, nullptr);
    EXPECT_EQ (link->getButtonText(), "Privacy policy");
    EXPECT_EQ (link->getURL().toString (false), juce::String (build::kWebsiteUrl) + "/legal/privacy.html");
    EXPECT_EQ (title->getText(), "Your privacy in Vesk");
    EXPECT_TRUE (body->getText().startsWith ("Vesk stores account credentials securely"));
    EXPECT_EQ (body->getJustificationType(), juce::Justification (juce::Justification::topLeft));

    const struct
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    } layout[] = {
        { "title", title, { 18, 18, 384, 28 } },
        { "body", body, { 18, 46, 384, 104 } },
        { "accept", &button (notice, "Accept all"), { 21, 153, 186, 34 } },
        { "reject", &button (notice, "Reject optional"), { 213, 153, 186, 34 } },
        { "policy link", link, { 18, 190, 384, 30 } },
    };
    for (const auto& l : layout)
    {
        SCOPED_TRACE (l.name);
        EXPECT_EQ (l.component->getBounds(), l.bounds);
    }

    const auto image = test::renderComponent (notice);
    test::keepRenderIfAsked (image, "privacy-notice");
    // A point inside the card and clear of any text must show the card colour.
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (400, 120), theme::palette::card)) << "card fill";
    // The corner pixel lies outside the card's rounded corner, so the ink behind it shows.
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (0, 0), theme::palette::ink)) << "rounded corner";
    for (const auto& l : layout)
    {
        SCOPED_TRACE (l.name);
        // Text starts at the left of labels and the link, in the middle of buttons.
        const auto area = l.component->getBounds();
        // Checks the middle three quarters of each area, 4 pixels in from top and bottom. For the
        // accept button, 186 wide at x 21, that is x 44 to 183.
        EXPECT_TRUE (test::areaHasDetail (
            image, area.withTrimmedLeft (area.getWidth() / 8).withWidth (area.getWidth() * 3 / 4).reduced (0, 4)));
    }
}

} // namespace
} // namespace quillfen::vesk
