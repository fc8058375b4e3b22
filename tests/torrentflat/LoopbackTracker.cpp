#include "LoopbackTracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

int ListenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(fd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

LoopbackTracker::LoopbackTracker()
{
    m_listenFd = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { Serve(); });
}

LoopbackTracker::~LoopbackTracker()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

void LoopbackTracker::Serve()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0) break;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string body = Answer(request);
        std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        ssize_t ignored = ::write(fd, reply.data(), reply.size());
        (void)ignored;
        ::close(fd);
    }
}

namespace {
std::string Param(const std::string &query, const std::string &name)
{
    std::size_t pos = 0;
    while ((pos = query.find(name + "=", pos)) != std::string::npos) {
        if (pos == 0 || query[pos - 1] == '&' || query[pos - 1] == '?') {
            std::size_t start = pos + name.size() + 1;
            std::size_t end = query.find_first_of("& ", start);
            return query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        pos += name.size();
    }
    return {};
}

// Clients escape the info-hash differently (one sends "K", another "%4B"), so
// peers are grouped by the bytes themselves.
std::string Unescaped(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
} // namespace

void LoopbackTracker::Route(int announcedPort, int throughPort)
{
    std::lock_guard lock(m_mutex);
    m_routes[announcedPort] = throughPort;
}

std::string LoopbackTracker::Answer(const std::string &request)
{
    std::size_t lineEnd = request.find("\r\n");
    std::string line = request.substr(0, lineEnd);
    std::string hash = Unescaped(Param(line, "info_hash"));
    int port = std::atoi(Param(line, "port").c_str());
    bool stopped = Param(line, "event") == "stopped";
    std::string peers;
    {
        std::lock_guard lock(m_mutex);
        auto &set = m_peers[hash];
        if (stopped)
            set.erase(port);
        else if (port > 0)
            set.insert(port);
        for (int announced : set) {
            if (announced == port || m_routes.count(port)) continue;
            const auto route = m_routes.find(announced);
            const int p = route == m_routes.end() ? announced : route->second;
            unsigned char entry[6] = {
                127, 0, 0, 1, static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p & 0xFF)};
            peers.append(reinterpret_cast<char *>(entry), 6);
        }
    }
    ++m_announces;
    return "d8:completei1e10:incompletei1e8:intervali2e12:min intervali1e5:peers" +
           std::to_string(peers.size()) + ":" + peers + "e";
}
