// Another BitTorrent client (aria2c) in its own process on 127.0.0.1, seeding or
// downloading one torrent, for interoperability tests and benchmarks.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ForeignPeer
{
public:
    enum class Role
    {
        Seed,
        Leech
    };

    // Starts aria2c on torrentFile with dir as its download folder (holding the
    // data already when seeding). It reaches other peers only through the
    // torrent's tracker: no DHT, local discovery, peer exchange or IPv6, and
    // every socket bound to 127.0.0.1. A leecher exits once it has every piece.
    // extraOptions go to aria2c as they are ("--max-upload-limit=512K").
    ForeignPeer(Role role, const std::string &torrentFile, const std::string &dir, const std::string &logFile,
                const std::vector<std::string> &extraOptions = {});
    ~ForeignPeer();
    ForeignPeer(const ForeignPeer &) = delete;
    ForeignPeer &operator=(const ForeignPeer &) = delete;

    // False when aria2c could not be started (not installed).
    bool Started() const { return m_pid > 0; }
    // Waits up to timeoutMs for the process to end; true with its exit code.
    bool WaitForExit(int timeoutMs, int *exitCode);
    int Port() const { return m_port; }

    static bool Available();
    // A TCP port on 127.0.0.1 that was free a moment ago.
    static int FreePort();

private:
    pid_t m_pid = -1;
    int m_port = 0;
};
