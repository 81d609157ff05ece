// The command line of the application: which review mode it asks for, if any, and that mode's
// values. One pure function reads it, so that the one-instance rule and start-up agree on what
// the command line says, and both can be checked without starting the application.
#pragma once

#include <juce_core/juce_core.h>

namespace quillfen::vesk
{

/** The name the command line is read under. */
inline constexpr const char* kVeskExecutableName = "QuillfenVesk";

/** The review modes, in the order their options are looked for. */
enum class VeskReviewKind
{
    none,
    account,
    updater,
    browserAuth,
    lifetime,
    shell,
};

/** The review the command line asks for, with its values resolved to files. */
struct VeskReviewOptions
{
    VeskReviewKind kind = VeskReviewKind::none;
    /** The output folder of the account, updater and shell reviews. An empty value gives the empty
        file, except for the shell review, whose empty value names the working directory. */
    juce::File folder;
    /** The updater review's fixtures file; the empty file when absent or empty. */
    juce::File fixtures;
};

/** The command-line text as JUCE hands it to the application, split into arguments. */
juce::ArgumentList makeVeskArgumentList (const juce::String& commandLine);

/** The first review option present, in the order of VeskReviewKind, and its values. An option is
    present when an argument equals it or begins with it and "="; its value is the text after that
    "=" in the same argument (a value given as the next argument is not read). Relative values are
    resolved under workingDirectory. */
VeskReviewOptions parseVeskReviewOptions (const juce::ArgumentList& arguments, const juce::File& workingDirectory);

/** True exactly when the command line asks for a review, which may then run beside an open
    window or another review; otherwise a second instance gives way to the running one. */
bool veskReviewAllowsAnotherInstance (const juce::ArgumentList& arguments);

} // namespace quillfen::vesk
