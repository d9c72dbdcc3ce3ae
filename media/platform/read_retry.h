// How the reader rides out a demuxer that answers "try again": a wait that grows before each
// new attempt, and a bound after which the read counts as failed, so that it neither spins
// on the processor nor waits for ever.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vellara::media {

// "Try again" answers in a row that a read takes before it fails (about half a second of
// waiting in all).
inline constexpr int kMaxAgainInRow = 100;

// Microseconds to wait after the `answer`-th "try again" in a row (0 the first): from 50 us,
// doubling, at most 5 ms.
constexpr int64_t againWaitMicros(int answer) {
    return answer <= 0 ? 50 : answer >= 7 ? 5000 : std::min<int64_t>(int64_t{50} << answer, 5000);
}

}  // namespace vellara::media
