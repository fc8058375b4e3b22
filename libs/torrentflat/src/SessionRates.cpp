#include "SessionRates.h"

namespace ltflat {

namespace {
double PerSecond(std::int64_t before, std::int64_t after, double seconds)
{
    // Counters only grow; one that went back (a reset) says nothing about a rate.
    return after > before ? static_cast<double>(after - before) / seconds : 0.0;
}
} // namespace

SessionRates::Rates SessionRates::Sample(const Totals &totals, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (!m_reference) {
        m_reference.emplace(now, totals);
        return m_last;
    }
    const auto elapsed = now - m_reference->first;
    if (elapsed < kMinWindow) return m_last;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const Totals &before = m_reference->second;
    m_last.download = PerSecond(before.download, totals.download, seconds);
    m_last.upload = PerSecond(before.upload, totals.upload, seconds);
    m_last.payloadDownload = PerSecond(before.payloadDownload, totals.payloadDownload, seconds);
    m_last.payloadUpload = PerSecond(before.payloadUpload, totals.payloadUpload, seconds);
    m_reference.emplace(now, totals);
    return m_last;
}

} // namespace ltflat
