// Stand-ins for the system tools that check and unpack release files, for tests: small shell
// scripts written into a test's temporary folder. Each logs its argument vector (one line per
// call, arguments separated by tabs) and then runs the shell text the test gave it, so a test
// decides per scenario what every tool answers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/SystemTools.h"

namespace quillfen::testing
{

enum class StubTool
{
    codesign,
    spctl,
    hdiutil,
    pkgutil,
    lsof,
};

/** One logged call: the tool's name ("codesign", ...) followed by its arguments. */
using StubCall = std::vector<std::string>;

class StubSystemTools
{
public:
    /** Writes the five stubs into `folder` (created when missing); each starts with `exit 1`. */
    explicit StubSystemTools (std::filesystem::path folder);

    /** Replaces what a tool does after logging its call: shell text run by /bin/sh with the
        tool's arguments as "$@". */
    void setBody (StubTool tool, const std::string& shellText);

    /** The tool table pointing at the stubs. */
    platform::SystemTools table() const;

    /** Every call so far, in order. */
    std::vector<StubCall> calls() const;

    /** The calls of one tool, without the tool's name. */
    std::vector<std::vector<std::string>> callsOf (StubTool tool) const;

    std::filesystem::path path (StubTool tool) const;

private:
    std::filesystem::path folder;
    std::filesystem::path log;
};

/** `text` as one single-quoted shell word. */
std::string shellQuote (const std::string& text);

/** The name a tool is logged under. */
std::string stubToolName (StubTool tool);

} // namespace quillfen::testing
