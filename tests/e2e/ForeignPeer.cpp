#include "ForeignPeer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char *kProgram = "aria2c";

bool Exited(pid_t pid, int *exitCode, bool block)
{
    int status = 0;
    pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r != pid) return false;
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}
} // namespace

bool ForeignPeer::Available()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + kProgram;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

int ForeignPeer::FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

ForeignPeer::ForeignPeer(Role role, const std::string &torrentFile, const std::string &dir,
                         const std::string &logFile, const std::vector<std::string> &extraOptions)
    : m_port(FreePort())
{
    if (!Available() || m_port == 0) return;
    const std::string parent = std::to_string(::getpid());
    std::vector<std::string> args = {
        kProgram, "--no-conf=true", "--dir=" + dir, "--interface=127.0.0.1",
        "--listen-port=" + std::to_string(m_port), "--disable-ipv6=true", "--enable-dht=false",
        "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false", "--async-dns=false",
        "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false",
        "--bt-tracker-interval=5", "--summary-interval=0", "--console-log-level=warn", "--log-level=info",
        "--log=" + logFile,
        // Gone with the process that started it, whatever happens to that.
        "--stop-with-process=" + parent};
    if (role == Role::Seed) {
        args.push_back("--bt-seed-unverified=true");
        args.push_back("--seed-ratio=0.0");
    } else {
        args.push_back("--seed-time=0");
    }
    args.insert(args.end(), extraOptions.begin(), extraOptions.end());
    args.push_back(torrentFile);

    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
        }
        ::execvp(kProgram, argv.data());
        ::_exit(127);
    }
}

bool ForeignPeer::WaitForExit(int timeoutMs, int *exitCode)
{
    if (m_pid <= 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Exited(m_pid, exitCode, false)) {
            m_pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

ForeignPeer::~ForeignPeer()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    if (!WaitForExit(10000, nullptr)) {
        ::kill(m_pid, SIGKILL);
        Exited(m_pid, nullptr, true);
    }
}
