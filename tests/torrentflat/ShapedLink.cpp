#include "ShapedLink.h"

#include "LoopbackTracker.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// The line's own buffer: what it has taken from the peer and not yet passed on.
constexpr std::size_t LineBuffer = 256 * 1024;
constexpr int StepMs = 2;
// A late wake-up makes up for lost time up to this much; a quiet line saves up
// no more either.
constexpr double MostSavedSeconds = 0.05;

int ConnectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void NonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

struct Connection
{
    int near = -1; // the side that connected to the link
    int peer = -1;
    std::string toPeer, toNear;
    bool open = true;
};

// Reads what fd has into buffer, up to limit; false once fd is closed or broken.
bool Fill(int fd, std::string &buffer, std::size_t limit)
{
    char chunk[64 * 1024];
    while (buffer.size() < limit) {
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, limit - buffer.size()), 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

// Sends up to most bytes of buffer; the count sent, or -1 once fd is broken.
long long Drain(int fd, std::string &buffer, std::size_t most)
{
    const std::size_t want = std::min(most, buffer.size());
    if (want == 0) return 0;
    const ssize_t n = ::send(fd, buffer.data(), want, MSG_NOSIGNAL);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    buffer.erase(0, static_cast<std::size_t>(n));
    return n;
}
} // namespace

ShapedLink::ShapedLink(int peerPort, double bytesPerSecond) : m_peerPort(peerPort), m_rate(bytesPerSecond)
{
    m_listenFd = ListenOnLoopback(m_port);
    NonBlocking(m_listenFd);
    m_thread = std::thread([this] { Run(); });
}

ShapedLink::~ShapedLink()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

void ShapedLink::Run()
{
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> connections;
    // One line for all connections: its allowance grows with time.
    const double most = m_rate * MostSavedSeconds;
    double allowance = 0;
    Clock::time_point last = Clock::now();
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listenFd, POLLIN, 0}};
        bool waiting = false; // bytes held for the line
        for (const Connection &c : connections) {
            fds.push_back({c.near, short(c.toPeer.size() < LineBuffer ? POLLIN : 0), 0});
            fds.push_back(
                {c.peer,
                 short((c.toNear.size() < LineBuffer ? POLLIN : 0) | (c.toPeer.empty() ? 0 : POLLOUT)), 0});
            waiting = waiting || !c.toNear.empty();
        }
        ::poll(fds.data(), fds.size(), waiting ? StepMs : 50);

        const Clock::time_point now = Clock::now();
        allowance = std::min(allowance + m_rate * std::chrono::duration<double>(now - last).count(), most);
        last = now;

        if (fds[0].revents & POLLIN) {
            const int near = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (near >= 0) {
                const int peer = ConnectTo(m_peerPort);
                if (peer < 0) {
                    ::close(near);
                } else {
                    NonBlocking(peer);
                    connections.push_back({near, peer, {}, {}, true});
                }
            }
        }
        for (Connection &c : connections) {
            c.open = Fill(c.near, c.toPeer, LineBuffer) && Fill(c.peer, c.toNear, LineBuffer) &&
                     Drain(c.peer, c.toPeer, c.toPeer.size()) >= 0;
            if (!c.open) continue;
            const long long sent = Drain(c.near, c.toNear, static_cast<std::size_t>(allowance));
            if (sent < 0) {
                c.open = false;
                continue;
            }
            allowance -= double(sent);
            m_carried += sent;
        }
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->open) {
                ++it;
                continue;
            }
            ::close(it->near);
            ::close(it->peer);
            it = connections.erase(it);
        }
    }
    for (Connection &c : connections) {
        ::close(c.near);
        ::close(c.peer);
    }
}
