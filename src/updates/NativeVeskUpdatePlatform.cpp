/*
 * Gives the updater three services: where downloads may come from, a checked download, and runs of
 * system tools. A developer team ID and a comma-separated list of download origins come from the
 * build settings by default, or from the constructor in tests. A download proceeds only when both
 * are valid and the URL lies under one of the origins. The bytes go into a file that must not
 * already exist, and they must match the announced size exactly. Tools run with a fixed
 * environment, and the notarisation check reads their output.
 */
#include "updates/NativeVeskUpdatePlatform.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>

#include "VeskBuildSettings.h"
#include "platform/FileDescriptors.h"
#include "platform/HttpExchange.h"
#include "platform/ProcessRunner.h"

namespace quillfen::vesk
{
namespace
{

// These names are only keys compared inside buildSetting and config; nothing here reads them from
// the environment.
constexpr std::string_view kTeamIdSetting = "QUILLFEN_DEVELOPER_TEAM_ID";
constexpr std::string_view kOriginsSetting = "QUILLFEN_VESK_DOWNLOAD_ORIGINS";

constexpr std::size_t kMaxOriginsText = 2048;
constexpr std::size_t kMaxOrigin = 254;
constexpr std::size_t kMaxUrl = 8192;
// Download sizes must be between 1 byte and this limit; the check is in download.
constexpr std::uint64_t kMaxDownloadBytes = 21474836480ull; // 20 GiB
constexpr auto kConnectionTimeout = std::chrono::milliseconds (10000);
constexpr auto kDownloadDeadline = std::chrono::minutes (30);
constexpr auto kProgressInterval = std::chrono::milliseconds (200);
constexpr std::size_t kDownloadBufferBytes = 65536;
constexpr int kNotarisationTimeoutSeconds = 90;

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isUpperOrDigit (char c)
{
    return (c >= 'A' && c <= 'Z') || isDigit (c);
}

bool isHostCharacter (char c)
{
    return isUpperOrDigit (c) || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
}

/** "[A-Z0-9]{10}", the whole text. */
bool validTeamId (std::string_view text)
{
    // There must be exactly ten characters, all capital letters or digits, so lower case or nine
    // characters fail.
    return text.size() == 10 && std::all_of (text.begin(), text.end(), isUpperOrDigit);
}

/** "(:[0-9]{1,5})?", the whole text. */
bool optionalPort (std::string_view text)
{
    // Empty text passes. A colon alone fails, as does a sixth digit. The digits' numeric value is
    // not checked here.
    if (text.empty())
        return true;
    const auto digits = text.substr (1);
    return text.front() == ':' && ! digits.empty() && digits.size() <= 5
           && std::all_of (digits.begin(), digits.end(), isDigit);
}

/** "https://[A-Za-z0-9.-]+(:[0-9]{1,5})?", the whole text. */
bool httpsOrigin (std::string_view origin)
{
    constexpr std::string_view scheme = "https://";
    if (origin.substr (0, scheme.size()) != scheme)
        return false;
    const auto rest = origin.substr (scheme.size());
    // The host is the longest run of host characters after the scheme, and everything after it
    // must be a port. A path, a user part or a query after the host therefore makes the origin
    // invalid.
    const auto hostEnd = std::find_if_not (rest.begin(), rest.end(), isHostCharacter);
    const auto hostLength = static_cast<std::size_t> (hostEnd - rest.begin());
    return hostLength > 0 && optionalPort (rest.substr (hostLength));
}

/** "http://127.0.0.1:[0-9]{1,5}", the whole text. */
bool loopbackTestOrigin (std::string_view origin)
{
    constexpr std::string_view prefix = "http://127.0.0.1";
    return origin.substr (0, prefix.size()) == prefix && origin.size() > prefix.size()
           && optionalPort (origin.substr (prefix.size()));
}

} // namespace

//==============================================================================
NativeVeskUpdatePlatform::NativeVeskUpdatePlatform()
    : NativeVeskUpdatePlatform (platform::defaultSystemTools())
{
}

// The default path always uses httpsOnly, so loopback origins are accepted only through the
// four-argument constructor.
NativeVeskUpdatePlatform::NativeVeskUpdatePlatform (platform::SystemTools toolTable)
    : NativeVeskUpdatePlatform (std::move (toolTable), buildSetting (kTeamIdSetting), buildSetting (kOriginsSetting),
                                DownloadPolicy::httpsOnly)
{
}

NativeVeskUpdatePlatform::NativeVeskUpdatePlatform (platform::SystemTools toolTable, std::string developerTeamId,
                                                    std::string originsText, DownloadPolicy policy)
    : tools (std::move (toolTable))
    , teamId (std::move (developerTeamId))
    , downloadOrigins (std::move (originsText))
    , downloadPolicy (policy)
{
}

NativeVeskUpdatePlatform::~NativeVeskUpdatePlatform() = default;

std::shared_ptr<VeskUpdatePlatform> makeNativeVeskUpdatePlatform()
{
    return std::make_shared<NativeVeskUpdatePlatform>();
}

//==============================================================================
// Settings

std::string NativeVeskUpdatePlatform::buildSetting (std::string_view name)
{
    if (name == kTeamIdSetting)
        return build::kDeveloperTeamId;
    if (name == kOriginsSetting)
        return build::kDownloadOrigins;
    return {};
}

// This reads the stored members, not the build settings; buildSetting only supplies the defaults
// through the constructor.
std::string NativeVeskUpdatePlatform::config (std::string_view name) const
{
    if (name == kTeamIdSetting)
        return teamId;
    if (name == kOriginsSetting)
        return downloadOrigins;
    return {};
}

bool NativeVeskUpdatePlatform::validOrigin (std::string_view origin) const
{
    // The length limit is checked before any parsing, so an over-long origin fails whatever it
    // holds.
    if (origin.size() > kMaxOrigin)
        return false;
    if (httpsOrigin (origin))
        return true;
    return downloadPolicy == DownloadPolicy::httpsOrLoopbackForTests && loopbackTestOrigin (origin);
}

// The list is all or nothing: one invalid piece empties it. A leading comma, two commas in a row
// or a space after a comma produce a piece that fails httpsOrigin.
std::vector<std::string> NativeVeskUpdatePlatform::origins() const
{
    const auto text = config (kOriginsSetting);
    if (text.empty() || text.size() > kMaxOriginsText)
        return {};

    std::vector<std::string> list;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto comma = text.find (',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        auto piece = text.substr (start, end - start);
        if (! validOrigin (piece))
            return {};
        list.push_back (std::move (piece));
        if (comma == std::string::npos)
            break;
        start = comma + 1; // a single trailing comma ends the loop here and adds nothing
    }
    return list;
}

bool NativeVeskUpdatePlatform::configured() const
{
    // An empty origin list counts as unconfigured, so a single bad origin disables downloads
    // entirely.
    return validTeamId (config (kTeamIdSetting)) && ! origins().empty();
}

//==============================================================================
// Download

bool NativeVeskUpdatePlatform::download (const std::string& url, const std::filesystem::path& destination,
                                         std::uint64_t size, const std::atomic<bool>& cancel,
                                         const std::function<void (double)>& progress)
{
    // The URL is refused if it holds any of the seven characters @, #, a backslash, a space, a
    // tab, CR or LF; the length 7 is given explicitly.
    if (! configured() || url.size() > kMaxUrl
        || url.find_first_of (std::string_view ("@#\\ \t\r\n", 7)) != std::string::npos)
        return false;

    const auto allowed = origins();
    // The URL must begin with an origin immediately followed by '/'. So an origin does not also
    // match a longer host or another port that shares its prefix.
    const bool underOrigin = std::any_of (allowed.begin(), allowed.end(),
                                          [&url] (const std::string& origin) {
                                              return url.size() > origin.size()
                                                     && url.compare (0, origin.size(), origin) == 0
                                                     && url[origin.size()] == '/';
                                          });
    if (! underOrigin || size < 1 || size > kMaxDownloadBytes || cancel.load())
        return false;

    // O_CREAT with O_EXCL fails if the destination exists, O_NOFOLLOW refuses a symbolic link
    // there, and mode 0600 limits access to the owner.
    const platform::Fd file (::open (destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (! file.valid())
        return false;

    const auto start = std::chrono::steady_clock::now();
    platform::HttpExchangeRequest exchange;
    exchange.url = url;
    exchange.connectTimeout = kConnectionTimeout;
    // The deadline is absolute, 30 minutes after start, and covers the whole exchange rather than
    // each read.
    exchange.deadline = start + kDownloadDeadline;
    exchange.receiveBufferBytes = kDownloadBufferBytes;

    std::uint64_t received = 0;
    auto lastReport = start;
    platform::HttpReceiver receiver;
    receiver.head = [size] (const platform::HttpReplyHead& head)
    { return head.status == 200 && (! head.contentLength.has_value() || *head.contentLength == size); };
    receiver.body = [&] (std::string_view piece)
    {
        // Surplus data fails on the piece that would hold it.
        if (piece.size() > size - received || ! platform::writeAll (file.get(), piece.data(), piece.size()))
            return false;
        received += piece.size();

        const auto now = std::chrono::steady_clock::now();
        // Progress is reported at most once every 200 ms, so the last pieces may arrive without a
        // report and a final 1.0 is not guaranteed.
        if (now - lastReport > kProgressInterval)
        {
            if (progress)
                progress (static_cast<double> (received) / static_cast<double> (size));
            lastReport = now;
        }
        return true;
    };

    const auto outcome = platform::runHttpExchange (exchange, cancel, receiver);
    // Success needs all four: a complete exchange, no cancel, exactly size bytes and a successful
    // fsync of the file.
    return outcome == platform::HttpExchangeOutcome::complete && ! cancel.load() && received == size
           && platform::syncFd (file.get());
}

//==============================================================================
// System tools

const std::vector<std::string>& NativeVeskUpdatePlatform::toolEnvironment()
{
    // A fixed PATH and the C locale keep the tools and the language of their output the same,
    // which the text match in notarized depends on.
    static const std::vector<std::string> environment{ "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C" };
    return environment;
}

NativeVeskUpdatePlatform::Result NativeVeskUpdatePlatform::command (const std::vector<std::string>& arguments,
                                                                    const std::atomic<bool>& cancel,
                                                                    int timeoutSeconds) const
{
    auto ran = platform::runProcess (arguments, toolEnvironment(), cancel, std::chrono::seconds (timeoutSeconds));
    Result result;
    result.status = ran.status;
    result.output = std::move (ran.output);
    return result;
}

bool NativeVeskUpdatePlatform::notarized (const std::vector<std::string>& arguments,
                                          const std::atomic<bool>& cancel) const
{
    const auto result = command (arguments, cancel, kNotarisationTimeoutSeconds);
    // The check needs both exit status 0 and the exact text in the output. The arguments come from
    // the caller.
    return result.status == 0 && result.output.find ("source=Notarized Developer ID") != std::string::npos;
}

} // namespace quillfen::vesk
