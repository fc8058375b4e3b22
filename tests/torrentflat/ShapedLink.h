// A TCP relay on 127.0.0.1 in front of one peer, carrying what that peer sends
// at a steady rate, paced in steps of a few milliseconds as a line of that speed
// would: the peer may send in lumps, the other side receives evenly. What goes
// towards the peer is not held back.
#pragma once

#include <atomic>
#include <thread>

class ShapedLink
{
public:
    ShapedLink(int peerPort, double bytesPerSecond);
    ~ShapedLink();
    ShapedLink(const ShapedLink &) = delete;
    ShapedLink &operator=(const ShapedLink &) = delete;

    // The port to reach the peer through.
    int Port() const { return m_port; }
    // Bytes passed on from the peer so far.
    long long Carried() const { return m_carried; }

private:
    void Run();

    int m_listenFd = -1;
    int m_port = 0;
    int m_peerPort = 0;
    double m_rate = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_carried{0};
    std::thread m_thread;
};
