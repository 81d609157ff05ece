// Where the updater finds the system tools that check and unpack release files. The default table
// holds the build's tool paths, by default those the tools have on the platform the product ships
// for; where a tool does not exist (codesign, spctl, hdiutil and pkgutil on Linux) starting it
// fails, and so does every check that needs it: nothing is unpacked or installed unchecked. Unit
// tests pass a table of stub tools; the end-to-end build points the paths at stand-in scripts.
#pragma once

#include <string>

namespace quillfen::platform
{

struct SystemTools
{
    std::string codesign; // signature checks of images and bundles
    std::string spctl;    // notarisation assessments
    std::string hdiutil;  // disk image verify, attach and detach
    std::string pkgutil;  // installer package signature and expansion
    std::string lsof;     // which processes have files open
};

/** The build's tool paths; when the build leaves lsof empty, lsof at the path of the shipping
    platform when it exists there, else at its Linux path. */
SystemTools defaultSystemTools();

} // namespace quillfen::platform
