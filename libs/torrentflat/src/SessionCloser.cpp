#include "SessionCloser.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ltflat {

namespace {

class Closer
{
public:
    ~Closer() { Wait(); }

    void Add(std::function<void()> end)
    {
        // One copy of what end holds, freed on the thread that ran it.
        auto job = std::make_shared<std::function<void()>>(std::move(end));
        {
            // Held while the thread starts: it counts itself out under the same lock.
            std::lock_guard lock(m_mutex);
            try {
                m_threads.reserve(m_threads.size() + 1);
                m_threads.emplace_back([this, job] {
                    (*job)();
                    *job = nullptr;
                    std::lock_guard l(m_mutex);
                    --m_running;
                    m_ended.notify_all();
                });
                ++m_running;
                return;
            } catch (const std::system_error &) {
            }
        }
        (*job)();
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
    // Made at the first session's creation, after the engine log's own state, so it
    // is destroyed (and waits) before that goes.
    static Closer closer;
    return closer;
}

} // namespace

void CloseInBackground(std::function<void()> end)
{
    TheCloser().Add(std::move(end));
}

void WaitForClosedSessions()
{
    TheCloser().Wait();
}

} // namespace ltflat
