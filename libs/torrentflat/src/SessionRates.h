// The session's transfer rates, measured from its byte counters.
//
// libtorrent's old session status gives rates that are a running average fed its own
// last value (four fifths of it each second), so once traffic stops they fade by a
// fifth per second and take the better part of a minute to reach zero. Counters are
// exact, so the rate here is what moved between two samples divided by the time
// between them.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ltflat {

class SessionRates
{
public:
    struct Totals
    {
        std::int64_t download = 0, upload = 0, payloadDownload = 0, payloadUpload = 0;
    };
    // Bytes per second.
    struct Rates
    {
        double download = 0, upload = 0, payloadDownload = 0, payloadUpload = 0;
    };
    using Clock = std::chrono::steady_clock;

    // Samples closer together than this share one measurement, so a caller asking
    // twice in a row gets no rate made of a few milliseconds.
    static constexpr std::chrono::milliseconds kMinWindow{500};

    // The rates over the window that ends at now, given the counters at now. The first
    // sample has nothing to compare with and gives zeros.
    Rates Sample(const Totals &totals, Clock::time_point now);

private:
    std::mutex m_mutex;
    std::optional<std::pair<Clock::time_point, Totals>> m_reference;
    Rates m_last;
};

} // namespace ltflat
