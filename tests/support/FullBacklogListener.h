// A socket on 127.0.0.1 that listens but never accepts, with its backlog already filled: a further
// connection attempt gets no answer at all, as from a host whose packets are dropped. For tests of
// connect timeouts that need no outside network.
#pragma once

#include <string>
#include <vector>

namespace quillfen::test
{

class FullBacklogListener
{
public:
    FullBacklogListener();
    ~FullBacklogListener();

    FullBacklogListener (const FullBacklogListener&) = delete;
    FullBacklogListener& operator= (const FullBacklogListener&) = delete;

    /** True once a connection attempt has been seen to go unanswered. */
    bool isFull() const { return full; }
    /** "http://127.0.0.1:" and the port. */
    std::string origin() const;

private:
    int listenSocket = -1;
    int boundPort = 0;
    bool full = false;
    std::vector<int> fillers;
};

} // namespace quillfen::test
