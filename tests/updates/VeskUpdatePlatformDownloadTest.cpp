/*
 * Exercises the platform's download against loopback HTTP servers started inside each test,
 * checking what reaches disk, what is sent and what is refused. Each test describes a reply,
 * serves it from a LoopbackHttpServer and points a ConfiguredVeskUpdatePlatform at that server's
 * origin, so the URL can pass the origin check. download takes a URL, a destination path, the
 * exact expected size, a cancel flag and an optional progress callback, and returns whether a
 * complete file of that size was written. Server request logs and connection counts show whether
 * anything was sent at all, which tells a refusal apart from a failed transfer.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ConfiguredVeskUpdatePlatform.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScratchFolder.h"
#include "support/StopLatency.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillfen::platform::SystemTools;
using quillfen::test::ConfiguredVeskUpdatePlatform;
using quillfen::test::DelayedCancel;
using quillfen::test::expectPromptStop;
using quillfen::test::LoopbackHttpReply;
using quillfen::test::LoopbackHttpServer;
using quillfen::testing::permissionsOf;
using quillfen::testing::readTextFile;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

namespace
{

// Team identifier of ten upper-case letters and digits, the form the settings tests require for a
// configured platform.
constexpr auto kTeam = "QFTEST1234";
// Request path appended to a server's origin; the first test checks that the server receives
// exactly this target.
constexpr auto kPath = "/releases/marrow-comp/1.4.2/marrow-comp-1.4.2.dmg";

/** A release-like body: every byte position shows, so a shifted or truncated copy is noticed. */
std::string releaseBytes (std::size_t size)
{
    // Byte i is (i * 131 + i / 251) mod 256: i = 1 gives 131, i = 2 gives 6, i = 251 gives 114.
    // Because 131 is odd, the first term alone repeats every 256 bytes, so the slowly growing i /
    // 251 term is what makes a copy shifted by 256 differ.
    std::string bytes (size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char> ((i * 131 + i / 251) & 0xff);
    return bytes;
}

// The reply carries the body with a binary content type, and everything else is left at the reply
// type's defaults; the cases below change one field at a time.
LoopbackHttpReply okReply (const std::string& body)
{
    LoopbackHttpReply reply;
    reply.headers = { { "Content-Type", "application/octet-stream" } };
    reply.body = body;
    return reply;
}

// Default tool table, the test team and a comma-separated origin list, which the settings tests
// show is emptied as a whole if any entry is invalid.
ConfiguredVeskUpdatePlatform platformFor (const std::string& origins)
{
    return ConfiguredVeskUpdatePlatform (SystemTools{}, kTeam, origins);
}

} // namespace

TEST (VeskUpdatePlatformDownload, FetchesExactlyTheAnnouncedBytesIntoANewPrivateFileWithProgress)
{
    ScratchFolder scratch;
    // At 30000 bytes per 100 ms, the 300000-byte body goes out in ten paced pieces.
    const auto body = releaseBytes (300000);
    auto reply = okReply (body);
    reply.paceBytes = 30000; // about a second in all, so progress is reported along the way
    reply.paceIntervalMs = 100;
    LoopbackHttpServer server (reply);
    ASSERT_TRUE (server.isListening());
    auto platform = platformFor (server.origin());
    const std::atomic<bool> cancel{ false };
    std::vector<double> reports;

    // The expected size is passed apart from the URL; as the next test shows, the call succeeds
    // only when exactly that many bytes arrive.
    const bool ok = platform.download (server.origin() + kPath, scratch / "release.dmg", body.size(), cancel,
                                       [&reports] (double fraction) { reports.push_back (fraction); });

    ASSERT_TRUE (ok);
    EXPECT_EQ (readTextFile (scratch / "release.dmg"), body);
    // The new file must have mode 0600: owner read and write, nothing for group or others.
    EXPECT_EQ (permissionsOf (scratch / "release.dmg"), 0600);
    const auto requests = server.requests();
    // One GET for the exact path and no further request of any kind.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, kPath);
    ASSERT_FALSE (reports.empty());
    // Every report lies in (0, 1] and none is smaller than the one before; a report of 0 would
    // fail the check.
    for (std::size_t i = 0; i < reports.size(); ++i)
    {
        EXPECT_GT (reports[i], 0.0);
        EXPECT_LE (reports[i], 1.0);
        if (i > 0)
        {
            EXPECT_GE (reports[i], reports[i - 1]);
        }
    }
}

// Only a body whose length equals the expected size, however it is framed, may succeed.
TEST (VeskUpdatePlatformDownload, AnswersThatDoNotDeliverExactlyTheSizeFail)
{
    const auto body = releaseBytes (100000);
    const auto size = body.size();
    // size is what the caller expects; giving it one above or below the real body length models a
    // wrong announced length.
    const struct
    {
        const char* name;
        LoopbackHttpReply reply;
        std::uint64_t size;
        bool ok;
    } cases[] = {
        { "exact, announced", okReply (body), size, true },
        { "exact, chunked",
          [&]
          {
              auto r = okReply (body);
              r.chunked = true;
              return r;
          }(),
          size, true },
        { "exact, ended by closing",
          [&]
          {
              // Without Content-Length the body ends when the server closes the connection, so the
              // byte count alone decides.
              auto r = okReply (body);
              r.omitContentLength = true;
              return r;
          }(),
          size, true },
        { "announced length one more than the size", okReply (body), size - 1, false },
        { "announced length one less than the size", okReply (body), size + 1, false },
        { "one surplus byte without a length",
          [&]
          {
              // One byte past the expected size, with no length header, must still make the
              // download fail.
              auto r = okReply (body + "x");
              r.omitContentLength = true;
              return r;
          }(),
          size, false },
        { "one surplus byte, chunked",
          [&]
          {
              auto r = okReply (body + "x");
              r.chunked = true;
              return r;
          }(),
          size, false },
        { "one byte short without a length",
          [&]
          {
              auto r = okReply (body.substr (1));
              r.omitContentLength = true;
              return r;
          }(),
          size, false },
        { "cut short after announcing the size",
          [&]
          {
              // The server stops after half the bytes although Content-Length announced all of
              // them.
              auto r = okReply (body);
              r.cutBodyAfter = size / 2;
              return r;
          }(),
          size, false },
        { "chunked body cut short",
          [&]
          {
              auto r = okReply (body);
              r.chunked = true;
              // Chunked framing cut one byte before the end: a difference of one byte must be
              // enough to fail.
              r.cutBodyAfter = size - 1;
              return r;
          }(),
          size, false },
        { "first header Content-Length, body cut short",
          [&]
          {
              auto r = okReply (body);
              r.omitContentLength = true;
              // The length header moved ahead of Content-Type must still be honoured, so the cut
              // at half is seen as short.
              r.headers.insert (r.headers.begin(), { "Content-Length", std::to_string (size) });
              r.cutBodyAfter = size / 2;
              return r;
          }(),
          size, false },
        { "headers without a space after the colon",
          [&]
          {
              auto r = okReply (body);
              // Headers written as "Name:value" must still parse, and this case expects success.
              r.spaceAfterColon = false;
              return r;
          }(),
          size, true },
        { "the size announced twice",
          [&]
          {
              auto r = okReply (body);
              r.omitContentLength = true;
              r.headers.push_back ({ "Content-Length", std::to_string (size) });
              // Two length headers with equal values, one spelt in lower case, are accepted.
              r.headers.push_back ({ "content-length", std::to_string (size) });
              return r;
          }(),
          size, true },
        { "two different lengths, the size last",
          [&]
          {
              auto r = okReply (body);
              r.omitContentLength = true;
              r.headers.push_back ({ "Content-Length", std::to_string (size + 10) });
              // Conflicting lengths fail even though the last one matches, so a later header does
              // not simply override an earlier one.
              r.headers.push_back ({ "Content-Length", std::to_string (size) });
              return r;
          }(),
          size, false },
        { "the size followed by letters",
          [&]
          {
              auto r = okReply (body);
              r.omitContentLength = true;
              // Letters after the digits make the length invalid rather than being ignored.
              r.headers.push_back ({ "Content-Length", std::to_string (size) + "abc" });
              return r;
          }(),
          size, false },
        { "not found",
          [&]
          {
              auto r = okReply (body);
              r.status = 404;
              r.reason = "Not Found";
              return r;
          }(),
          size, false },
        { "partial content",
          [&]
          {
              auto r = okReply (body);
              // A 206 status fails even though its body is complete and the right length, so only
              // the success status passes.
              r.status = 206;
              r.reason = "Partial Content";
              return r;
          }(),
          size, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh folder, server and platform for each case, so no request or file from one case
        // shows up in another.
        ScratchFolder scratch;
        LoopbackHttpServer server (c.reply);
        ASSERT_TRUE (server.isListening());
        auto platform = platformFor (server.origin());
        const std::atomic<bool> cancel{ false };

        // Passing an empty std::function as the progress callback must be accepted.
        EXPECT_EQ (platform.download (server.origin() + kPath, scratch / "release.dmg", c.size, cancel, {}), c.ok);
        // Contents are compared only on success; these cases do not check what a failed download
        // leaves behind.
        if (c.ok)
        {
            EXPECT_EQ (readTextFile (scratch / "release.dmg"), body);
        }
    }
}

TEST (VeskUpdatePlatformDownload, ARedirectIsNeverFollowed)
{
    ScratchFolder scratch;
    const auto body = releaseBytes (1000);
    LoopbackHttpServer target (okReply (body));
    LoopbackHttpReply redirect;
    redirect.status = 302;
    redirect.reason = "Found";
    // Location points at the second server's copy of the same body.
    redirect.headers = { { "Location", target.origin() + kPath } };
    LoopbackHttpServer server (redirect);
    // Both servers are allowed origins: only the rule against redirects stands in the way.
    auto platform = platformFor (server.origin() + "," + target.origin());
    const std::atomic<bool> cancel{ false };

    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "release.dmg", body.size(), cancel, {}));
    // One request to the first server and no connection at all to the redirect's target.
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (target.connectionCount(), 0);
}

TEST (VeskUpdatePlatformDownload, UrlsOutsideTheAllowedOriginsOrWithUnsafeCharactersAreRefusedUnsent)
{
    LoopbackHttpServer server (okReply ("x"));
    LoopbackHttpServer other (okReply ("x"));
    const auto origin = server.origin();
    auto platform = platformFor (origin);
    // Each entry must be refused before any connection: a bare origin with no path, the origin
    // followed by ':' or by an extra character that lengthens its last part, an origin not in the
    // list, '@' in the path or as user info, a fragment, a backslash, a space, a tab, CR LF, an
    // 8192-character path, a foreign https origin and the empty string.
    const std::string cases[] = {
        origin,
        origin + ":",
        origin + "0/file",
        other.origin() + "/file",
        origin + "/a@b",
        "http://user@" + origin.substr (7) + "/file",
        origin + "/file#part",
        origin + "/a\\b",
        origin + "/a b",
        origin + "/a\tb",
        origin + "/a\r\nb",
        origin + "/" + std::string (8192, 'a'),
        "https://downloads.example/file",
        "",
    };
    for (const auto& url : cases)
    {
        // Only the first 80 characters label the trace, which keeps the 8192-character case
        // readable.
        SCOPED_TRACE (url.substr (0, 80));
        ScratchFolder scratch;
        const std::atomic<bool> cancel{ false };
        // Size 1 is in range, so the URL is the only reason to refuse.
        EXPECT_FALSE (platform.download (url, scratch / "release.dmg", 1, cancel, {}));
        EXPECT_FALSE (fs::exists (scratch / "release.dmg"));
    }
    // Zero connections on both servers shows that every refusal happened before anything was sent.
    EXPECT_EQ (server.connectionCount(), 0);
    EXPECT_EQ (other.connectionCount(), 0);
}

TEST (VeskUpdatePlatformDownload, UrlsBelowEitherOfTwoOriginsAreAccepted)
{
    const auto body = releaseBytes (5000);
    LoopbackHttpServer first (okReply (body));
    LoopbackHttpServer second (okReply (body));
    // With two comma-separated origins, a URL under either one is fetched, and each server sees
    // exactly one request.
    auto platform = platformFor (first.origin() + "," + second.origin());
    const std::atomic<bool> cancel{ false };
    ScratchFolder scratch;

    EXPECT_TRUE (platform.download (first.origin() + kPath, scratch / "a", body.size(), cancel, {}));
    EXPECT_TRUE (platform.download (second.origin() + kPath, scratch / "b", body.size(), cancel, {}));
    EXPECT_EQ (first.requests().size(), 1u);
    EXPECT_EQ (second.requests().size(), 1u);
}

TEST (VeskUpdatePlatformDownload, SizesOutOfRangeAndASetCancelAreRefusedUnsent)
{
    LoopbackHttpServer server (okReply ("x"));
    auto platform = platformFor (server.origin());
    const std::atomic<bool> clear{ false };
    const std::atomic<bool> set{ true };
    ScratchFolder scratch;

    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "a", 0, clear, {}));
    // Zero and a size just over 20 GiB (20 × 2^30 + 1 bytes) are both refused.
    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "b", 21474836481ull, clear, {}));
    // A cancel flag that is already set refuses the call at once.
    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "c", 1, set, {}));
    EXPECT_EQ (server.connectionCount(), 0);
    EXPECT_FALSE (fs::exists (scratch / "a"));
}

TEST (VeskUpdatePlatformDownload, AnExistingFileOrLinkAtTheDestinationIsLeftUntouched)
{
    ScratchFolder scratch;
    LoopbackHttpServer server (okReply ("new"));
    auto platform = platformFor (server.origin());
    const std::atomic<bool> cancel{ false };
    ASSERT_TRUE (writeTextFile (scratch / "existing", "keep"));
    ASSERT_TRUE (writeTextFile (scratch / "target", "keep too"));
    // One link to a real file and one dangling link to a name that does not exist.
    fs::create_symlink (scratch / "target", scratch / "link");
    fs::create_symlink (scratch / "nowhere", scratch / "dangling");

    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "existing", 3, cancel, {}));
    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "link", 3, cancel, {}));
    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "dangling", 3, cancel, {}));
    // A destination whose parent folder does not exist also fails.
    EXPECT_FALSE (platform.download (server.origin() + kPath, scratch / "missing" / "file", 3, cancel, {}));

    EXPECT_EQ (readTextFile (scratch / "existing"), "keep");
    EXPECT_EQ (readTextFile (scratch / "target"), "keep too");
    // Nothing was written through the dangling link, since its target still does not exist.
    EXPECT_FALSE (fs::exists (scratch / "nowhere"));
    // All four destinations are refused before any connection is made.
    EXPECT_EQ (server.connectionCount(), 0);
}

TEST (VeskUpdatePlatformDownload, ACancelDuringAStallEndsTheDownloadPromptlyAsAFailure)
{
    const auto body = releaseBytes (50000);
    LoopbackHttpReply silent;
    // The server takes the connection but never answers.
    silent.stall = true;
    auto midBody = okReply (body);
    midBody.paceBytes = 10000; // the first piece, then a long silence
    // After the first 10000 bytes the next piece is a minute away, far beyond the 500 ms before
    // the cancel.
    midBody.paceIntervalMs = 60000;
    midBody.delayBeforeReplyMs = 0;
    const struct
    {
        const char* name;
        LoopbackHttpReply reply;
    } cases[] = {
        { "no answer at all", silent },
        { "silence in the middle of the body", midBody },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The lambda returns the time from the scheduled cancel to the return of download, which
        // expectPromptStop checks under the given label.
        expectPromptStop (std::string ("download cancel, ") + c.name,
                          [&]
                          {
                              ScratchFolder scratch;
                              LoopbackHttpServer server (c.reply);
                              auto platform = platformFor (server.origin());
                              std::atomic<bool> cancel{ false };

                              // Sets the flag 500 ms from now, while download is still waiting for
                              // bytes.
                              DelayedCancel canceller (cancel, 500ms);
                              const bool ok = platform.download (server.origin() + kPath, scratch / "release.dmg",
                                                                 body.size(), cancel, {});
                              const auto latency = canceller.latencyUntil (std::chrono::steady_clock::now());
                              // The server is stopped only after the latency is taken, so shutdown
                              // time is not counted.
                              server.stop();

                              EXPECT_FALSE (ok);
                              return latency;
                          });
    }
}
