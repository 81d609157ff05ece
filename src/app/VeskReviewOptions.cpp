/*
 * Maps the command line to at most one review mode: the table is searched in order, the first
 * option present wins, and its value becomes the output folder, resolved against the working
 * directory; the updater review also reads the release fixtures option, while the browser-auth and
 * lifetime reviews take no value.
 */
#include "app/VeskReviewOptions.h"

#include <array>

namespace quillfen::vesk
{

namespace
{
struct ReviewOption
{
    const char* option;
    VeskReviewKind kind;
};

constexpr std::array<ReviewOption, 5> kReviewOptions{ {
    { "--account-review", VeskReviewKind::account },
    { "--updater-review", VeskReviewKind::updater },
    { "--browser-auth-review", VeskReviewKind::browserAuth },
    { "--lifetime-review", VeskReviewKind::lifetime },
    { "--shell-review", VeskReviewKind::shell },
} };

constexpr const char* kReleaseFixturesOption = "--release-fixtures";

/** juce::File's constructor resolves a relative path the same way but asserts in debug builds. */
juce::File fileForValue (const juce::String& value, const juce::File& workingDirectory)
{
    // An empty value yields a default File instead of resolving to the working directory itself.
    return value.isEmpty() ? juce::File() : workingDirectory.getChildFile (value);
}

const ReviewOption* firstReviewOption (const juce::ArgumentList& arguments)
{
    // Table order decides which review runs when several options are given.
    for (const auto& candidate : kReviewOptions)
        if (arguments.containsOption (candidate.option))
            return &candidate;
    return nullptr;
}
} // namespace

juce::ArgumentList makeVeskArgumentList (const juce::String& commandLine)
{
    return juce::ArgumentList (kVeskExecutableName, commandLine);
}

VeskReviewOptions parseVeskReviewOptions (const juce::ArgumentList& arguments, const juce::File& workingDirectory)
{
    VeskReviewOptions options;
    const auto* found = firstReviewOption (arguments);
    if (found == nullptr)
        return options;

    options.kind = found->kind;
    const auto value = arguments.getValueForOption (found->option);
    switch (found->kind)
    {
        case VeskReviewKind::account: options.folder = fileForValue (value, workingDirectory); break;
        case VeskReviewKind::updater:
            options.folder = fileForValue (value, workingDirectory);
            options.fixtures = fileForValue (arguments.getValueForOption (kReleaseFixturesOption), workingDirectory);
            break;
        // The shell review resolves its value through getChildFile even when empty, rather than
        // through fileForValue, so it never gets a default File.
        case VeskReviewKind::shell: options.folder = workingDirectory.getChildFile (value); break;
        case VeskReviewKind::browserAuth:
        case VeskReviewKind::lifetime:
        case VeskReviewKind::none: break;
    }
    return options;
}

bool veskReviewAllowsAnotherInstance (const juce::ArgumentList& arguments)
{
    // True whenever any review option is present, whatever its value, so a review can run beside
    // an open window.
    return firstReviewOption (arguments) != nullptr;
}

} // namespace quillfen::vesk
