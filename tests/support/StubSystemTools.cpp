/*
 * Writes one /bin/sh script per stubbed tool into a folder. Each script appends its tool name and
 * tab-separated arguments to a shared log, then runs the shell text the test set. table() hands
 * the script paths to the code under test, and calls() and callsOf() read the log back.
 */
#include "support/StubSystemTools.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "support/ScratchFolder.h"

namespace quillfen::testing
{
namespace
{

constexpr StubTool kAllTools[] = { StubTool::codesign, StubTool::spctl, StubTool::hdiutil, StubTool::pkgutil,
                                   StubTool::lsof };

// Empty fields are kept: "a\t\tb" gives {"a", "", "b"}, and a line with no tab gives one field.
std::vector<std::string> splitTabs (const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const auto tab = line.find ('\t', start);
        parts.push_back (line.substr (start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

} // namespace

std::string shellQuote (const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
    {
        // A quote closes the quoted word, adds an escaped quote and opens a new one: it's becomes
        // 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string stubToolName (StubTool tool)
{
    switch (tool)
    {
        case StubTool::codesign: return "codesign";
        case StubTool::spctl: return "spctl";
        case StubTool::hdiutil: return "hdiutil";
        case StubTool::pkgutil: return "pkgutil";
        case StubTool::lsof: return "lsof";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

StubSystemTools::StubSystemTools (std::filesystem::path toolFolder)
    : folder (std::move (toolFolder))
    , log (folder / "calls.log")
{
    std::filesystem::create_directories (folder);
    // Truncates any log already in the folder, so the list of calls starts empty.
    if (! writeTextFile (log, ""))
        throw std::runtime_error ("cannot write the stub log");
    for (const auto tool : kAllTools)
        setBody (tool, "exit 1");
}

void StubSystemTools::setBody (StubTool tool, const std::string& shellText)
{
    const auto script = path (tool);
    std::string text = "#!/bin/sh\n";
    // Arguments are logged through printf '%s', so percent signs and backslashes come through as
    // they are; an argument holding a tab or a newline would be read back split.
    text += "{ printf '%s' " + shellQuote (stubToolName (tool))
            + "; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> " + shellQuote (log.string())
            + "\n";
    text += shellText + "\n";
    // Written beside and renamed into place, so a tool is never started half-written.
    const auto temporary = script.string() + ".new";
    // Mode 0700 lets the code under test run the script.
    if (! writeTextFile (temporary, text) || ::chmod (temporary.c_str(), 0700) != 0)
        throw std::runtime_error ("cannot write a stub tool");
    std::filesystem::rename (temporary, script);
}

platform::SystemTools StubSystemTools::table() const
{
    platform::SystemTools tools;
    tools.codesign = path (StubTool::codesign).string();
    tools.spctl = path (StubTool::spctl).string();
    tools.hdiutil = path (StubTool::hdiutil).string();
    tools.pkgutil = path (StubTool::pkgutil).string();
    tools.lsof = path (StubTool::lsof).string();
    return tools;
}

std::vector<StubCall> StubSystemTools::calls() const
{
    std::vector<StubCall> result;
    std::istringstream lines (readTextFile (log));
    for (std::string line; std::getline (lines, line);)
        result.push_back (splitTabs (line));
    return result;
}

std::vector<std::vector<std::string>> StubSystemTools::callsOf (StubTool tool) const
{
    std::vector<std::vector<std::string>> result;
    const auto name = stubToolName (tool);
    for (const auto& call : calls())
        if (! call.empty() && call.front() == name)
            result.emplace_back (call.begin() + 1, call.end());
    return result;
}

std::filesystem::path StubSystemTools::path (StubTool tool) const
{
    return folder / stubToolName (tool);
}

} // namespace quillfen::testing
