// Reading the top-level dictionary of a property list file, XML or binary (parsed by libplist).
// The files come from other people, so the text is checked before the parser sees it: XML must be
// valid UTF-8, declare no entities of its own, use only the predefined entities and complete character
// references, and nest at most a few dozen levels; a binary list must have a sound trailer and object
// table and keep within the same nesting and object limits. The checks that use it look only at
// string values, so only those are kept; in XML, CR LF and a lone CR read as LF, as in any XML
// reader. A file that fails a check, is not a dictionary, or names a key twice, reads as none.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quillfen::platform
{

class PropertyListDictionary
{
public:
    /** The string value of `key`; empty when the key is missing or its value is not a string. */
    std::string string (const std::string& key) const;

    std::map<std::string, std::string> strings; // string-valued keys only
};

/** Largest property list file read. */
inline constexpr std::size_t kMaxPropertyListBytes = 1048576;

/** The dictionary of `file`, or none when the file is missing, a link, not a regular file, larger
    than the limit, or not a property list whose top level is a dictionary. */
std::optional<PropertyListDictionary> readPropertyList (const std::filesystem::path& file);

/** The same for property-list text already read. */
std::optional<PropertyListDictionary> parsePropertyList (const std::string& text);

} // namespace quillfen::platform
