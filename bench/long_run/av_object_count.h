// Live libav objects of the engine library: this program defines the libav functions that
// make and free them, so that the library's calls reach these first (the program exports its
// symbols), counts the calls that come from the library itself and hands them on to libav.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vellara::bench {

enum class AvKind {
    Frame, Packet, CodecContext, FormatContext, IoContext, ScaleContext, ResampleContext,
    AudioFifo, BufferPool,
};
constexpr int kAvKinds = 9;

struct AvObjectCount {
    std::array<int64_t, kAvKinds> live{};     // made and not yet freed
    std::array<int64_t, kAvKinds> created{};  // made in all

    int64_t liveTotal() const;
    int64_t createdTotal() const;
    // "frames 2 (made 40211), packets 0 (made 9), ..." for the report.
    std::string text() const;
};

// The counts now. Calls that libav makes within itself, or that this program makes, are not
// counted: only the objects the library owns.
AvObjectCount avObjectCount();

// Whether the counting functions are the ones the library calls (false when the dynamic
// linker bound the library to libav directly, e.g. in a program without exported symbols).
bool avCountingInEffect();

}  // namespace vellara::bench
