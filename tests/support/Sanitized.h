#pragma once
// Whether this build runs under AddressSanitizer (with or without
// UndefinedBehaviorSanitizer), and the time a deadline of the plain build is
// given there. The sanitizers slow every process several times over, the
// program under test included (it is built in the same folder); a test that
// holds the program to a time of its own keeps that time in the plain build
// and allows the sanitized one its slowdown.

#if defined(__SANITIZE_ADDRESS__)
#define BW_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_TEST_SANITIZED 1
#endif
#endif
#ifndef BW_TEST_SANITIZED
#define BW_TEST_SANITIZED 0
#endif

namespace bwtest {
constexpr bool Sanitized = BW_TEST_SANITIZED != 0;
// How many times longer a deadline is in a sanitized build: its processes run
// some four times slower, and the pass runs as many tests at once as there
// are cores.
constexpr int SanitizedSlowdown = Sanitized ? 10 : 1;

// A deadline of the plain build (milliseconds) as this build keeps it.
constexpr int Deadline(int plainMs)
{
    return plainMs * SanitizedSlowdown;
}
} // namespace bwtest
