#include "platform/PropertyList.h"

#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>

#include <juce_core/juce_core.h>

#include "platform/FileDescriptors.h"

namespace quillfen::platform
{
namespace
{

/** Deepest element nesting read. The XML reader descends once per level, so a deeper document
    could exhaust the stack; property lists of bundles nest a few levels. */
constexpr int kMaxPropertyListDepth = 64;

/** Whether the text keeps within the nesting limit and declares no internal document type
    subset: entities defined there are not expanded by the XML reader, which gives their names as
    the text, so such a document would be misread. Markup it cannot follow to its end is refused
    too: all of it is malformed for a property list anyway. */
bool safeToParse (std::string_view text)
{
    constexpr auto npos = std::string_view::npos;
    const auto skipPast = [&text] (std::size_t from, std::string_view end)
    {
        const auto found = text.find (end, from);
        return found == npos ? npos : found + end.size();
    };

    int depth = 0;
    for (auto at = text.find ('<'); at != npos; at = text.find ('<', at))
    {
        const auto rest = text.substr (at);
        if (rest.substr (0, 4) == "<!--")
            at = skipPast (at + 4, "-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            at = skipPast (at + 9, "]]>");
        else if (rest.substr (0, 2) == "<?")
            at = skipPast (at + 2, "?>");
        else if (rest.substr (0, 2) == "<!")
        {
            const auto end = text.find ('>', at);
            if (end == npos || text.substr (at, end - at).find ('[') != npos)
                return false;
            at = end + 1;
        }
        else if (rest.substr (0, 2) == "</")
        {
            if (--depth < 0)
                return false;
            at = skipPast (at + 2, ">");
        }
        else
        {
            // An opening tag: its end is the first ">" outside a quoted attribute value.
            auto end = at + 1;
            char quote = 0;
            for (; end < text.size(); ++end)
            {
                const char c = text[end];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (end >= text.size())
                return false;
            if (text[end - 1] != '/' && ++depth > kMaxPropertyListDepth)
                return false;
            at = end + 1;
        }
        if (at == npos)
            return false;
    }
    return true;
}

} // namespace

std::string PropertyListDictionary::string (const std::string& key) const
{
    const auto found = strings.find (key);
    return found == strings.end() ? std::string() : found->second;
}

std::optional<PropertyListDictionary> parsePropertyList (const std::string& text)
{
    if (text.empty() || text.rfind ("bplist", 0) == 0 || ! safeToParse (text))
        return std::nullopt;

    juce::XmlDocument document (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    const auto root = document.getDocumentElement();
    if (root == nullptr || ! root->hasTagName ("plist") || root->getNumChildElements() != 1)
        return std::nullopt;

    const auto* dict = root->getFirstChildElement();
    if (dict == nullptr || ! dict->hasTagName ("dict"))
        return std::nullopt;

    PropertyListDictionary result;
    std::set<std::string> keys;
    const juce::XmlElement* pending = nullptr;
    for (const auto* child : dict->getChildIterator())
    {
        if (child->isTextElement())
        {
            if (! child->getText().trim().isEmpty())
                return std::nullopt;
            continue;
        }
        if (pending == nullptr)
        {
            if (! child->hasTagName ("key"))
                return std::nullopt;
            pending = child;
            continue;
        }

        const auto key = pending->getAllSubText().toStdString();
        pending = nullptr;
        if (! keys.insert (key).second)
            return std::nullopt;
        if (child->hasTagName ("string"))
            result.strings[key] = child->getAllSubText().toStdString();
    }
    if (pending != nullptr)
        return std::nullopt;
    return result;
}

std::optional<PropertyListDictionary> readPropertyList (const std::filesystem::path& file)
{
    Fd fd (::open (file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    if (! fd.valid() || ! statFd (fd.get(), info) || ! S_ISREG (info.st_mode) || info.st_size < 1
        || static_cast<std::uint64_t> (info.st_size) > kMaxPropertyListBytes)
        return std::nullopt;

    std::string text (static_cast<std::size_t> (info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < text.size())
    {
        const auto got = readRetrying (fd.get(), text.data() + filled, text.size() - filled);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t> (got);
    }
    text.resize (filled);
    return parsePropertyList (text);
}

} // namespace quillfen::platform
