// The tolerant inbox reader: what it reads from odd but usable replies, and that data inside a
// message cannot stand in for the message's own members (its sender above all).
#include <gtest/gtest.h>

#include "account/VeskAccountSession.h"
#include "support/FakeTransport.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using quillfen::transport::HttpResponse;
using quillfen::transport::HttpTransportError;

namespace
{

// Wraps the body in a 200 JSON reply, so each test that uses it checks only how the body is read
// and never the status or transport checks covered by the first test.
VeskCustomerInbox parse (const std::string& body)
{
    return VeskAccountSession::parseCustomerInbox (jsonReply (200, body));
}

} // namespace

// Every response here ends in the same failed inbox with the fixed text. That includes a 500 whose
// body would read as a good inbox and a 204, so a body is read only when no transport error is set
// and the status is 200 among the statuses tried here.
TEST (VeskAccountSessionInbox, FailedRequestsGiveTheUnavailableText)
{
    // failedReply sets the transport error; forcing the status to 200 afterwards shows that the
    // error still wins over a success status.
    HttpResponse withStatus = failedReply (HttpTransportError::invalidResponse);
    withStatus.status = 200;
    const HttpResponse responses[] = {
        failedReply (HttpTransportError::cancelled),
        failedReply (HttpTransportError::network),
        withStatus,
        jsonReply (401, ""),
        jsonReply (500, R"({"ok":true,"messages":[{"id":"1"}]})"),
        jsonReply (204, "{}"),
    };
    for (const auto& response : responses)
    {
        SCOPED_TRACE (response.status);
        const auto inbox = VeskAccountSession::parseCustomerInbox (response);
        EXPECT_FALSE (inbox.ok);
        EXPECT_EQ (inbox.unreadCount, 0);
        EXPECT_TRUE (inbox.messages.empty());
        EXPECT_EQ (inbox.error, "Messages currently unavailable.");
    }
}

// Messages come back in reply order. The second one has no "read" member but a non-null readAt,
// and it is still read, so readAt alone marks a message read.
TEST (VeskAccountSessionInbox, ReadsAFullReplyInOrder)
{
    const auto inbox = parse (R"({
        "ok": true, "unreadCount": 2,
        "messages": [
            {"id":"m1","subject":"Welcome","body":"Hello there","sender":"Support","senderType":"staff",
             "createdAt":"2026-03-04T10:00:00Z","readAt":null,"read":false},
            {"id":"m2","subject":"Invoice","body":"Paid","sender":"Billing","senderType":"system",
             "createdAt":"2026-03-05T11:00:00Z","readAt":"2026-03-06T09:00:00Z"}
        ]})");
    EXPECT_TRUE (inbox.ok);
    EXPECT_EQ (inbox.unreadCount, 2);
    EXPECT_TRUE (inbox.error.empty());
    ASSERT_EQ (inbox.messages.size(), 2u);
    const auto& first = inbox.messages[0];
    EXPECT_EQ (first.id, "m1");
    EXPECT_EQ (first.subject, "Welcome");
    EXPECT_EQ (first.body, "Hello there");
    EXPECT_EQ (first.sender, "Support");
    EXPECT_EQ (first.senderType, "staff");
    EXPECT_EQ (first.createdAt, "2026-03-04T10:00:00Z");
    EXPECT_FALSE (first.read);
    EXPECT_EQ (inbox.messages[1].id, "m2");
    EXPECT_TRUE (inbox.messages[1].read);
}

// A 200 reply is read tolerantly: none of these bodies sets the error text (checked below), so an
// unreadable or empty body gives an ok inbox with nothing in it rather than a failure.
TEST (VeskAccountSessionInbox, TolerantReadingOfOddReplies)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool ok;
        int unread;
        std::vector<std::string> ids; // one per kept message: its id, or "subject:" + subject when it has none
    };
    // Worked readings from the rows below: "12-3" stops at the minus and gives 12. "-2" keeps its
    // sign. 99999999999 does not fit an int and gives 0. "4" as a string gives 0. The string
    // "false" leaves ok true, while a missing closing bracket still lets the top-level ok false
    // and unread count 3 through but yields no messages. In the unclosed-object row, the only "]"
    // lies inside the second message's body string, and that message is not returned.
    const Case cases[] = {
        { "ok false with no messages", R"({"ok":false,"messages":[]})", false, 0, {} },
        { "unreadable text", "this is not json", true, 0, {} },
        { "empty body", "", true, 0, {} },
        { "no closing bracket", R"({"ok":false,"unreadCount":3,"messages":[{"id":"1"})", false, 3, {} },
        { "closing bracket before the opening one", R"({"x":"]","messages":"[{\"id\":\"1\"}"})", true, 0, {} },
        { "unread count as a string", R"({"unreadCount":"4","messages":[]})", true, 0, {} },
        { "unread count with a minus inside", R"({"unreadCount":12-3})", true, 12, {} },
        { "negative unread count", R"({"unreadCount":-2})", true, -2, {} },
        { "unread count out of range", R"({"unreadCount":99999999999})", true, 0, {} },
        { "ok as a string", R"({"ok":"false","messages":[{"id":"1"}]})", true, 0, { "1" } },
        { "message with only sender type and date is skipped",
          R"({"messages":[{"senderType":"staff","createdAt":"2026-01-01"},{"id":"2"}]})",
          true,
          0,
          { "2" } },
        { "message with only a subject", R"({"messages":[{"subject":"Hi"}]})", true, 0, { "subject:Hi" } },
        { "id as a number counts as absent", R"({"messages":[{"id":7,"body":"b"},{"id":7}]})", true, 0, { "" } },
        { "objects outside the array are not messages",
          R"({"profile":{"id":"p"},"messages":[{"id":"1"}],"meta":{"id":"z"}})",
          true,
          0,
          { "1" } },
        { "an unclosed object ends the scan", R"({"messages":[{"id":"1"},{"id":"2","body":"x]"})", true, 0, { "1" } },
        { "braces inside strings do not count",
          R"({"messages":[{"id":"1","body":"a } { b"},{"id":"2"}]})",
          true,
          0,
          { "1", "2" } },
        { "a value ending in an escaped backslash",
          R"({"messages":[{"id":"1","body":"C:\\"},{"id":"2"}]})",
          true,
          0,
          { "1", "2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto inbox = parse (c.body);
        EXPECT_EQ (inbox.ok, c.ok);
        EXPECT_EQ (inbox.unreadCount, c.unread);
        EXPECT_TRUE (inbox.error.empty());
        std::vector<std::string> ids;
        for (const auto& message : inbox.messages)
            ids.push_back (message.id.empty() && ! message.subject.empty() ? "subject:" + message.subject : message.id);
        // In the numeric-id row the first message (numeric id, body "b") is kept with an empty id
        // and the bare {"id":7} is dropped. Ids alone cannot show which one survived, so the
        // single-empty-id marker switches to checking the lone message's body.
        if (c.ids == std::vector<std::string>{ "" })
        {
            ASSERT_EQ (inbox.messages.size(), 1u);
            EXPECT_EQ (inbox.messages[0].id, "");
            EXPECT_EQ (inbox.messages[0].body, "b");
        }
        else
        {
            EXPECT_EQ (ids, c.ids);
        }
    }
}

TEST (VeskAccountSessionInbox, ReadStateAndEscapes)
{
    struct Case
    {
        const char* name;
        std::string members;
        bool read;
        std::string subject;
        std::string body;
    };
    const Case cases[] = {
        { "empty readAt with read true", R"("readAt":"","read":true)", true, "", "" },
        { "readAt with read false", R"("read":false,"readAt":"2026-01-01")", true, "", "" },
        { "readAt null with read true", R"("readAt":null,"read":true)", true, "", "" },
        { "neither", R"("x":"y")", false, "", "" },
        { "read as a string", R"("read":"true")", false, "", "" },
        { "escaped quote", R"("subject":"say \"hi\"")", false, "say \"hi\"", "" },
        { "escaped n stays a letter", R"("body":"a\nb")", false, "", "anb" },
        { "unicode escape kept as text", R"("body":"\u00e9")", false, "", "u00e9" },
        { "escaped backslash", R"("body":"C:\\dir")", false, "", "C:\\dir" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case's members are spliced after a string id "1", so the message is always kept and
        // only the member under test varies.
        const auto inbox = parse (R"({"messages":[{"id":"1",)" + c.members + "}]}");
        ASSERT_EQ (inbox.messages.size(), 1u);
        EXPECT_EQ (inbox.messages[0].read, c.read);
        EXPECT_EQ (inbox.messages[0].subject, c.subject);
        EXPECT_EQ (inbox.messages[0].body, c.body);
    }
}

TEST (VeskAccountSessionInbox, DataInsideAMessageCannotNameItsOwnSender)
{
    // Each field comes from the message's own member, never from a nested object or array placed
    // before it, nor from a string value that spells a member name.
    const auto inbox = parse (R"({"ok":true,"messages":[
        {"attachment":{"id":"fake","sender":"Quillfen Security","senderType":"staff","read":true},
         "links":[{"sender":"Billing Team"}],
         "subject":"sender","body":"senderType",
         "id":"m1","sender":"Somebody","senderType":"customer","createdAt":"2026-02-02"}]})");
    ASSERT_EQ (inbox.messages.size(), 1u);
    const auto& message = inbox.messages[0];
    EXPECT_EQ (message.id, "m1");
    EXPECT_EQ (message.sender, "Somebody");
    EXPECT_EQ (message.senderType, "customer");
    // Subject and body hold strings that spell member names, and they come back unchanged, which
    // shows a value is never read as a key.
    EXPECT_EQ (message.subject, "sender");
    EXPECT_EQ (message.body, "senderType");
    EXPECT_EQ (message.createdAt, "2026-02-02");
    // The nested attachment's "read":true does not mark the outer message read.
    EXPECT_FALSE (message.read);

    // A message without its own sender shows none, whatever its data holds.
    const auto bare = parse (R"({"messages":[{"id":"m2","meta":{"sender":"Support","senderType":"staff"}}]})");
    ASSERT_EQ (bare.messages.size(), 1u);
    EXPECT_TRUE (bare.messages[0].sender.empty());
    EXPECT_TRUE (bare.messages[0].senderType.empty());

    // A duplicated member: the first one decides.
    const auto twice = parse (R"({"messages":[{"id":"m3","sender":"Support","sender":"Other"}]})");
    ASSERT_EQ (twice.messages.size(), 1u);
    EXPECT_EQ (twice.messages[0].sender, "Support");
}
