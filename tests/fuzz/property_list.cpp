// The property-list reader on any file content: the same text reads twice alike, and every key it
// keeps answers with its kept string.
#include <string>

#include "FuzzCheck.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = quillfen::fuzz::textOf (data, size);
    const auto first = quillfen::platform::parsePropertyList (text);
    const auto second = quillfen::platform::parsePropertyList (text);
    VESK_FUZZ_CHECK (first.has_value() == second.has_value());
    if (! first)
        return 0;

    VESK_FUZZ_CHECK (first->strings == second->strings);
    for (const auto& [key, value] : first->strings)
        VESK_FUZZ_CHECK (first->string (key) == value);
    return 0;
}
