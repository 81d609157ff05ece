#include "support/FullBacklogListener.h"

#include <cstdint>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/LoopbackHttpServer.h"

namespace quillfen::test
{
namespace
{

constexpr int kMostFillers = 16;
constexpr int kAnswerWaitMs = 300;

/** Starts a connection to `address`; true when it opened within the wait. The socket is kept. */
bool connectionOpens (const sockaddr_in& address, std::vector<int>& sockets)
{
    const int socket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return true; // nothing learnt; the caller gives up after its limit
    sockets.push_back (socket);
    if (::connect (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        return true;
    if (errno != EINPROGRESS)
        return true;
    pollfd wait{ socket, POLLOUT, 0 };
    return ::poll (&wait, 1, kAnswerWaitMs) > 0;
}

} // namespace

FullBacklogListener::FullBacklogListener()
{
    listenSocket = listenOnLoopback (0, boundPort);
    if (listenSocket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons (static_cast<std::uint16_t> (boundPort));

    // Connections that open fill the accept queue; the first one left unanswered shows it is full.
    for (int attempt = 0; attempt < kMostFillers && ! full; ++attempt)
        full = ! connectionOpens (address, fillers);
}

FullBacklogListener::~FullBacklogListener()
{
    for (const int socket : fillers)
        ::close (socket);
    if (listenSocket >= 0)
        ::close (listenSocket);
}

std::string FullBacklogListener::origin() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

} // namespace quillfen::test
