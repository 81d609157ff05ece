// Reading the top-level dictionary of a property list file, XML form only (read with
// juce::XmlDocument). The checks that use it look only at string values, so only those are kept.
// A binary property list, a file that is not a dictionary, or one naming a key twice, reads as none.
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
    than the limit, or not an XML property list whose top level is a dictionary. */
std::optional<PropertyListDictionary> readPropertyList (const std::filesystem::path& file);

/** The same for property-list text already read. */
std::optional<PropertyListDictionary> parsePropertyList (const std::string& text);

} // namespace quillfen::platform
