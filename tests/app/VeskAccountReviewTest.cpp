/*
 * Checks the account-window review mode, which renders the account screens to PNG files in a given
 * folder and prints one "PASS: " line per check, followed by a summary line. Each run captures
 * stdout around renderAccountReview and splits it into lines. One test starts from a fresh folder
 * that holds an oversized older picture, then checks the counts of printed checks and that each
 * picture is a complete PNG. The other test checks that a folder which cannot be created makes the
 * call fail with no output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/QuillfenVeskComponent.h"
#include "support/ScratchFolder.h"

namespace quillfen::vesk
{
namespace
{
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

// Splits on '\n' and keeps any blank lines between them. A trailing newline adds no empty last
// line, but unterminated text still counts as a line.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text)
    {
        if (c == '\n')
        {
            lines.push_back (line);
            line.clear();
        }
        else
            line += c;
    }
    if (! line.empty())
        lines.push_back (line);
    return lines;
}

struct ReviewRun
{
    bool result = false;
    std::vector<std::string> lines;
};

// Capturing has to begin before the call and end right after it, so that only the review's own
// output is split into lines.
ReviewRun runAccountReview (const juce::File& dir)
{
    ::testing::internal::CaptureStdout();
    ReviewRun run;
    run.result = QuillfenVeskComponent::renderAccountReview (dir);
    run.lines = linesOf (::testing::internal::GetCapturedStdout());
    return run;
}

juce::File folderOf (const std::filesystem::path& path)
{
    return juce::File (juce::String (path.string()));
}

TEST (VeskAccountReview, PassesEveryCheckOnAnEmptyFolderAndReplacesOlderPictures)
{
    ScratchFolder scratch;
    const auto dir = folderOf (scratch / "review");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    // An older, longer file of a picture's name: a stream that appended would keep its bytes.
    const auto older = dir.getChildFile ("welcome-900.png");
    // 8 MiB of 0x5a bytes is far larger than any rendered picture, so a rewrite that left the old
    // length in place would fail the size check below.
    juce::MemoryBlock junk (8 * 1024 * 1024);
    junk.fillWith (0x5a);
    ASSERT_TRUE (older.replaceWithData (junk.getData(), junk.getSize()));

    const auto run = runAccountReview (dir);

    EXPECT_TRUE (run.result);
    // 28 PASS lines plus the summary; the counts below show some check names repeating, across 17
    // distinct names.
    ASSERT_EQ (run.lines.size(), 29u);
    EXPECT_EQ (run.lines.back(), "Vesk account UI review: PASS (0 failures)");
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i + 1 < run.lines.size(); ++i)
    {
        ASSERT_EQ (run.lines[i].rfind ("PASS: ", 0), 0u) << run.lines[i];
        // Removes the 6-character "PASS: " prefix so that lines are counted by check name.
        ++counts[run.lines[i].substr (6)];
    }
    EXPECT_EQ (counts["render native account window"], 5);
    EXPECT_EQ (counts["registration sends entered fixture credentials"], 2);
    EXPECT_EQ (counts["signup and resend use distinct operations"], 2);
    EXPECT_EQ (counts["invalid/expired/future privacy choice asks again"], 6);
    EXPECT_EQ (counts.size(), 17u);

    for (const auto* name :
         { "welcome-900", "signup-900", "signup-confirmation-900", "signup-privacy-900", "welcome-1800" })
    {
        const auto picture = dir.getChildFile (juce::String (name) + ".png");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (picture.loadFileAsData (bytes)) << name;
        ASSERT_GT (bytes.getSize(), 12u) << name;
        EXPECT_LT (bytes.getSize(), junk.getSize()) << name;
        // These are the first four bytes of a PNG signature.
        EXPECT_EQ (std::memcmp (bytes.getData(), "\x89PNG", 4), 0) << name;
        // The file ends with the PNG's closing chunk: nothing of the older file is left behind it.
        EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 8, "IEND", 4), 0)
            << name;
        const auto image = juce::ImageFileFormat::loadFrom (picture);
        EXPECT_TRUE (image.isValid()) << name;
    }
    const auto wide = juce::ImageFileFormat::loadFrom (dir.getChildFile ("welcome-1800.png"));
    // The "1800" picture is rendered at the full 1800x940 window size.
    EXPECT_EQ (wide.getWidth(), 1800);
    EXPECT_EQ (wide.getHeight(), 940);
}

TEST (VeskAccountReview, AFolderThatCannotBeMadePrintsNothingAndFails)
{
    ScratchFolder scratch;
    ASSERT_TRUE (writeTextFile (scratch / "taken", "a file, not a folder"));
    const struct
    {
        const char* name;
        juce::File dir;
    } cases[] = {
        { "the empty file of an option without a value", juce::File() },
        { "a folder under a file", folderOf (scratch / "taken" / "review") },
    };
    for (const auto& c : cases)
    {
        const auto run = runAccountReview (c.dir);
        EXPECT_FALSE (run.result) << c.name;
        // Fails before printing anything, so not even the summary line appears.
        EXPECT_TRUE (run.lines.empty()) << c.name;
    }
    // The failed attempt must not leave a folder behind it.
    EXPECT_FALSE (std::filesystem::exists (scratch / "taken" / "review"));
}

} // namespace
} // namespace quillfen::vesk
