// A minimal HTTP tracker on 127.0.0.1 for engine tests: it remembers every announcing
// peer per info-hash and answers with the others in compact form.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// A TCP socket listening on 127.0.0.1 at a port the system chose; port gets it.
int ListenOnLoopback(int &port);

class LoopbackTracker
{
public:
    LoopbackTracker();
    ~LoopbackTracker();

    std::string AnnounceUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/announce"; }
    int Announces() const { return m_announces; }
    // The peer announcing announcedPort is reached through throughPort from now
    // on: the others are told that port in its place, and it is told of nobody,
    // so every connection to it goes the one way.
    void Route(int announcedPort, int throughPort);

private:
    void Serve();
    std::string Answer(const std::string &request);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_announces{0};
    std::mutex m_mutex;
    std::map<std::string, std::set<int>> m_peers; // info-hash (raw bytes) -> ports
    std::map<int, int> m_routes;                  // announced port -> port given out
    std::thread m_thread;
};
