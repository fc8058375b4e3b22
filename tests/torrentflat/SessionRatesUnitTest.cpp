// The rate measurement on its own, with a clock of our own.
#include "SessionRates.h"

#include <gtest/gtest.h>

using ltflat::SessionRates;
using namespace std::chrono_literals;

TEST(SessionRatesMeter, RatesAreTheBytesBetweenSamplesOverTheTimeBetweenThem)
{
    SessionRates meter;
    const SessionRates::Clock::time_point t0{};
    struct Step
    {
        std::chrono::milliseconds at;
        SessionRates::Totals totals;
        SessionRates::Rates want;
    };
    const Step steps[] = {
        // Nothing to compare the first sample with.
        {0ms, {1000, 500, 800, 400}, {0, 0, 0, 0}},
        {1000ms, {3000, 1500, 2800, 1400}, {2000, 1000, 2000, 1000}},
        // Too soon after the last: the last measurement again, nothing taken.
        {1200ms, {9000, 9000, 9000, 9000}, {2000, 1000, 2000, 1000}},
        {3000ms, {7000, 1500, 6800, 1400}, {2000, 0, 2000, 0}},
        // Idle: zero at once, however busy it was.
        {4000ms, {7000, 1500, 6800, 1400}, {0, 0, 0, 0}},
        {5000ms, {7000, 1500, 6800, 1400}, {0, 0, 0, 0}},
        // Counters that went back (a reset) give no negative rate.
        {6000ms, {10, 10, 10, 10}, {0, 0, 0, 0}},
        {6500ms, {510, 10, 260, 10}, {1000, 0, 500, 0}},
    };
    for (const Step &s : steps) {
        const SessionRates::Rates r = meter.Sample(s.totals, t0 + s.at);
        EXPECT_DOUBLE_EQ(r.download, s.want.download) << s.at.count();
        EXPECT_DOUBLE_EQ(r.upload, s.want.upload) << s.at.count();
        EXPECT_DOUBLE_EQ(r.payloadDownload, s.want.payloadDownload) << s.at.count();
        EXPECT_DOUBLE_EQ(r.payloadUpload, s.want.payloadUpload) << s.at.count();
    }
}
