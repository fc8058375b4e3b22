#include "SessionCloser.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ltflat {

namespace {

class Closer
{
public:
    ~Closer() { Wait(); }

    void Add(lt::session_proxy proxy, std::function<void()> done)
    {
        // Held while the thread starts: it counts itself out under the same lock. A
        // thread that cannot start leaves the proxy to wait right here.
        std::lock_guard lock(m_mutex);
        m_threads.reserve(m_threads.size() + 1);
        std::thread closing([this, proxy = std::move(proxy), done = std::move(done)]() mutable {
            {
                // The proxy's destructor waits for the network thread to end.
                lt::session_proxy ending = std::move(proxy);
            }
            if (done) done();
            std::lock_guard l(m_mutex);
            --m_running;
            m_ended.notify_all();
        });
        m_threads.push_back(std::move(closing));
        ++m_running;
    }

    void Wait()
    {
        std::vector<std::thread> threads;
        {
            std::unique_lock lock(m_mutex);
            m_ended.wait(lock, [this] { return m_running == 0; });
            threads.swap(m_threads);
        }
        for (std::thread &t : threads)
            t.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_running = 0;
    std::vector<std::thread> m_threads;
};

Closer &TheCloser()
{
    // Made at the first close, after the engine log's own state, so it is
    // destroyed (and waits) before that goes.
    static Closer closer;
    return closer;
}

} // namespace

void CloseInBackground(lt::session_proxy proxy, std::function<void()> done)
{
    TheCloser().Add(std::move(proxy), std::move(done));
}

void WaitForClosedSessions()
{
    TheCloser().Wait();
}

} // namespace ltflat
