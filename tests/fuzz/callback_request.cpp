// The loopback listener's judgement of one browser redirect, on any request text (the listener
// refuses texts over 8192 bytes before judging them). An accepted request is byte-exact: it names
// the state and the port it was judged against, and changing either, or any byte after its empty
// line, refuses it.
#include <string>

#include "FuzzCheck.h"
#include "account/VeskBrowserCallback.h"

namespace
{
using namespace quillfen::vesk::browsercallback;

constexpr int kPort = 54321;
const std::string kState = "S7bK2x9Qm4Lr8Tz1Wc6Yp3Hv0Nd5Fj-_aGeUoIiKsXq";

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 8192)
        return 0;
    const auto text = quillfen::fuzz::textOf (data, size);

    const auto code = readCallback (text, kState, kPort);
    VESK_FUZZ_CHECK (readCallback (text, kState, kPort) == code);
    if (code.empty())
        return 0;

    VESK_FUZZ_CHECK (isCode (code));
    VESK_FUZZ_CHECK (text.starts_with ("GET /quillfen-auth?") && text.ends_with ("\r\n\r\n"));
    const auto requestLine = text.substr (0, text.find ("\r\n"));
    VESK_FUZZ_CHECK (requestLine.ends_with (" HTTP/1.1"));
    const auto codeAt = requestLine.find ("code=");
    VESK_FUZZ_CHECK (codeAt != std::string::npos && requestLine.compare (codeAt + 5, code.size(), code) == 0);
    VESK_FUZZ_CHECK (std::string ("& ").find (requestLine[codeAt + 5 + code.size()]) != std::string::npos);
    VESK_FUZZ_CHECK (requestLine.find ("state=" + kState) != std::string::npos);
    VESK_FUZZ_CHECK (requestLine.size()
                     == std::string ("GET /quillfen-auth?code=&state= HTTP/1.1").size() + code.size() + kState.size());

    auto otherState = kState;
    otherState.back() = otherState.back() == 'q' ? 'r' : 'q';
    VESK_FUZZ_CHECK (readCallback (text, otherState, kPort).empty());
    VESK_FUZZ_CHECK (readCallback (text, kState, kPort + 1).empty());
    VESK_FUZZ_CHECK (readCallback (text + "x", kState, kPort).empty());
    VESK_FUZZ_CHECK (readCallback (text.substr (0, text.size() - 2), kState, kPort).empty());
    return 0;
}
