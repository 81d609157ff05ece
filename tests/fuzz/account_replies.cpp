// The account session's two reply readers on any body: the tolerant inbox reader and the strict
// single-field reader. Each reads the same text twice alike; a field the strict reader accepts is
// read back alike from the smallest reply that carries it.
#include <array>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "account/VeskAccountSession.h"

namespace
{
using namespace quillfen::vesk;
using quillfen::transport::HttpResponse;
using quillfen::transport::HttpTransportError;

// The eight keys checkField probes on every input, so each input is read once per key by the
// strict single-field reader.
constexpr std::array<std::string_view, 8> kKeys{ "accessToken", "refreshToken", "accountId", "email",
                                                 "expiresIn",   "url",          "code",      "id" };

// Flattens everything the inbox reader produced into one comparable string. Each message field is
// written length-prefixed, so field boundaries cannot shift: subject "ab" with body "c" gives
// "2:ab1:c", while subject "a" with body "bc" gives "1:a2:bc".
std::string judgement (const VeskCustomerInbox& inbox)
{
    std::string text = (inbox.ok ? "ok " : "no ") + std::to_string (inbox.unreadCount) + " " + inbox.error + "\n";
    for (const auto& m : inbox.messages)
    {
        for (const auto* field : { &m.id, &m.subject, &m.body, &m.sender, &m.senderType, &m.createdAt })
            text += std::to_string (field->size()) + ":" + *field;
        text += m.read ? "R\n" : "U\n";
    }
    return text;
}

// Builds a response with no transport error and only status and body set, so the reader's result
// depends on just those two.
VeskCustomerInbox readInbox (const std::string& body, std::int32_t status)
{
    HttpResponse response;
    response.error = HttpTransportError::none;
    response.status = status;
    response.body = body;
    return VeskAccountSession::parseCustomerInbox (response);
}

void checkInbox (const std::string& body)
{
    const auto inbox = readInbox (body, 200);
    VESK_FUZZ_CHECK (judgement (inbox) == judgement (readInbox (body, 200)));
    // Whatever the body, a 200 reply never produces an error text.
    VESK_FUZZ_CHECK (inbox.error.empty());
    for (const auto& m : inbox.messages)
    {
        // A kept message always has at least one of id, subject or body.
        VESK_FUZZ_CHECK (! (m.id.empty() && m.subject.empty() && m.body.empty()));
        // Each kept field must be strictly shorter than the whole body it was read from.
        for (const auto* field : { &m.id, &m.subject, &m.body, &m.sender, &m.senderType, &m.createdAt })
            VESK_FUZZ_CHECK (field->size() < body.size());
    }

    // A 401 reply ignores the body entirely and gives this fixed refusal.
    const auto refused = readInbox (body, 401);
    VESK_FUZZ_CHECK (! refused.ok && refused.messages.empty() && refused.unreadCount == 0
                     && refused.error == "Messages currently unavailable.");
}

// Printable ASCII other than space, quote and backslash. For example, 'a' passes, while ' ' (0x20)
// and 0x7f fail.
bool isValueByte (char c)
{
    return c > ' ' && c <= '~' && c != '"' && c != '\\';
}

void checkField (const std::string& json, std::string_view key)
{
    // Starts as "stale" so the miss check below shows that a failed read clears the output rather
    // than leaving the old value.
    std::string out = "stale";
    const bool found = readJsonStringField (json, key, out);

    std::string again = "stale";
    VESK_FUZZ_CHECK (readJsonStringField (json, key, again) == found && again == out);

    if (! found)
    {
        VESK_FUZZ_CHECK (out.empty());
        return;
    }

    // The reader only accepts a field from text of at most 16384 bytes.
    VESK_FUZZ_CHECK (json.size() <= 16384);
    VESK_FUZZ_CHECK (! out.empty() && out.size() <= 256);
    for (const char c : out)
        VESK_FUZZ_CHECK (isValueByte (c));
    VESK_FUZZ_CHECK (json.find ("\"" + std::string (key) + "\"") != std::string::npos);
    VESK_FUZZ_CHECK (json.find ("\"" + out + "\"") != std::string::npos);

    std::string single;
    // Rebuilds the smallest reply carrying the value. Because value bytes exclude quote and
    // backslash, no escaping is needed: key "code" with value "ab12" gives {"code":"ab12"}.
    VESK_FUZZ_CHECK (readJsonStringField ("{\"" + std::string (key) + "\":\"" + out + "\"}", key, single));
    VESK_FUZZ_CHECK (single == out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = quillfen::fuzz::textOf (data, size);
    checkInbox (text);
    for (const auto key : kKeys)
        checkField (text, key);
    return 0;
}
