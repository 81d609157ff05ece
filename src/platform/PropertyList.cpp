#include "platform/PropertyList.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>

#include <juce_core/juce_core.h>

#include "platform/FileDescriptors.h"

namespace quillfen::platform
{

std::string PropertyListDictionary::string (const std::string& key) const
{
    const auto found = strings.find (key);
    return found == strings.end() ? std::string() : found->second;
}

std::optional<PropertyListDictionary> parsePropertyList (const std::string& text)
{
    if (text.empty() || text.rfind ("bplist", 0) == 0)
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
