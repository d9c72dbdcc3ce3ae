// The shader store's 2-bit rotation: known values, degenerate blocks, and inversion.
#include "render/byte_rotation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vellara {
namespace {

struct KnownCase {
    const char* name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> stored;
};

TEST(ByteRotation, KnownBlocksScrambleAndRestore) {
    const KnownCase cases[] = {
        {"abc", {0x61, 0x62, 0x63}, {0x85, 0x89, 0x8D}},
        // one byte rotates within itself
        {"one byte", {0x61}, {0x85}},
        {"one byte high bits", {0xC1}, {0x07}},
        // the top bits of the first byte wrap to the bottom of the last
        {"wrap", {0x80, 0x00}, {0x00, 0x02}},
        {"all zero", std::vector<uint8_t>(7, 0x00), std::vector<uint8_t>(7, 0x00)},
        {"all ones", std::vector<uint8_t>(5, 0xFF), std::vector<uint8_t>(5, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.plain;
        scrambleBlock(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, c.stored);
        restoreBlock(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, c.plain);
        bytes = c.stored;
        restoreBlock(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, c.plain);
    }
}

// Each direction is the other's inverse for every length, on random contents.
TEST(ByteRotation, RestoreThenScrambleIsIdentityForEveryLength) {
    std::mt19937 rng(1234);
    for (std::size_t n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> original(n);
        for (auto& b : original) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> bytes = original;
        restoreBlock(bytes.data(), n);
        scrambleBlock(bytes.data(), n);
        EXPECT_EQ(bytes, original);
        scrambleBlock(bytes.data(), n);
        restoreBlock(bytes.data(), n);
        EXPECT_EQ(bytes, original);
    }
}

}  // namespace
}  // namespace vellara
