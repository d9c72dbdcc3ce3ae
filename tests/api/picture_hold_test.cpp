// The hold table behind the pictures the library lends: a copy of a picture given back is
// refused however often its record has been lent again since, the caller's own memory is
// never taken for a hold, and every hold given back leaves the table.
#include "api/picture_hold.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/platform/media_picture.h"

namespace {

using vellara::api::HoldKind;
using vellara::api::HoldState;
using vellara::api::holdState;
using vellara::api::lendPicture;
using vellara::api::liveHoldCount;
using vellara::api::PictureHold;
using vellara::api::releaseHeldPicture;
using vellara::media::Picture420;
using vellara::media::PicturePool;

// Lends pooled pictures through lendPicture, gives them back with releaseHeldPicture, and checks
// how holdState, holdOf and copyHold judge the VellaraPicture at each stage. That struct can be
// copied freely, and its owner field ties it to a hold that keeps the Picture420 alive. A picture
// is Held until its release, Stale when a copy still carries the old owner, and None when its
// owner names no hold. Every hold a test takes must be given back, because the fixture compares
// the live count before and after.
std::shared_ptr<Picture420> newPicture(const std::shared_ptr<PicturePool>& pool) {
    std::shared_ptr<Picture420> p;
    // ASSERT_EQ needs a function returning void, so a failed lend is recorded here and the test
    // carries on.
    EXPECT_EQ(pool->lend(&p), vellara::media::kOk);
    return p;
}

// The count is compared with its value at the start and not with zero, so holds from elsewhere in
// the process do not matter. TearDown also runs after a failed ASSERT, so a test that stops before
// its release reports a leftover hold as well.
class PictureHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PicturePool::create(16, 8, &pool_), vellara::media::kOk);
        liveBefore_ = liveHoldCount();
    }
    void TearDown() override { EXPECT_EQ(liveHoldCount(), liveBefore_) << "a hold was left behind"; }

    std::shared_ptr<PicturePool> pool_;
    int32_t liveBefore_ = 0;
};

TEST_F(PictureHoldTest, ALentPictureShowsItsPlanesAndIsHeldUntilGivenBack) {
    std::shared_ptr<Picture420> picture = newPicture(pool_);
    // A weak pointer watches the picture without keeping it alive.
    const std::weak_ptr<Picture420> watch = picture;
    VellaraPicture p{};
    lendPicture(picture, HoldKind::Encoder, 1.5, &p);
    // The test's own reference must go first; otherwise it would keep the picture alive and the
    // expiry check after the release would fail.
    picture.reset();
    EXPECT_EQ(p.format, VELLARA_PICTURE_I420);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 8);
    EXPECT_EQ(p.time, 1.5);
    ASSERT_NE(p.owner, nullptr);
    EXPECT_EQ(holdState(&p), HoldState::Held);
    ASSERT_NE(vellara::api::holdOf(&p), nullptr);
    EXPECT_EQ(vellara::api::holdOf(&p)->kind, HoldKind::Encoder);
    EXPECT_EQ(vellara::api::holdOf(&p)->picture->plane(0), p.planes[0]);
    EXPECT_FALSE(watch.expired()) << "the hold keeps the picture";

    EXPECT_EQ(releaseHeldPicture(&p), VELLARA_PICTURE_RELEASED);
    EXPECT_TRUE(watch.expired()) << "giving the hold back lets the picture go";
    EXPECT_EQ(p.owner, nullptr);
    EXPECT_EQ(p.planes[0], nullptr);
    // The first release cleared owner in this very struct, so the second finds nothing to give
    // back; a copy made earlier would be stale instead.
    EXPECT_EQ(releaseHeldPicture(&p), VELLARA_PICTURE_RELEASED) << "an emptied picture is nothing";
}

TEST_F(PictureHoldTest, ACopyGivenBackAgainIsRefusedAndLeftAsItIs) {
    VellaraPicture p{};
    lendPicture(newPicture(pool_), HoldKind::Reader, 0.0, &p);
    // The copy keeps the owner and plane addresses, which the release clears only in p.
    const VellaraPicture copy = p;
    ASSERT_EQ(releaseHeldPicture(&p), VELLARA_PICTURE_RELEASED);
    // The release is tried on a second copy, leaving the first unchanged to compare against.
    VellaraPicture again = copy;
    EXPECT_EQ(holdState(&again), HoldState::Stale);
    EXPECT_EQ(vellara::api::holdOf(&again), nullptr);
    PictureHold hold;
    EXPECT_FALSE(vellara::api::copyHold(&again, &hold));
    EXPECT_EQ(releaseHeldPicture(&again), VELLARA_PICTURE_STALE);
    EXPECT_EQ(again.owner, copy.owner) << "a refused picture is left as it is";
    EXPECT_EQ(again.planes[0], copy.planes[0]);
}

TEST_F(PictureHoldTest, AStaleCopyStaysRefusedWhileItsRecordIsLentAgainAndAgain) {
    VellaraPicture first{};
    lendPicture(newPicture(pool_), HoldKind::Encoder, 0.0, &first);
    const VellaraPicture stale = first;
    ASSERT_EQ(releaseHeldPicture(&first), VELLARA_PICTURE_RELEASED);
    // Enough lends that every record of the table, the stale one's among them, is lent
    // again several times, some of them still held while the stale copy is tried.
    std::vector<VellaraPicture> held(8);
    // 200 rounds of 8 make 1600 lends after the stale copy's hold was given back.
    for (int round = 0; round < 200; ++round) {
        for (VellaraPicture& h : held) lendPicture(newPicture(pool_), HoldKind::Reader, 0.0, &h);
        // Each round starts from a new copy, so no earlier attempt can have altered what is tried.
        VellaraPicture tried = stale;
        ASSERT_EQ(releaseHeldPicture(&tried), VELLARA_PICTURE_STALE) << "round " << round;
        // The refusal must not have released a current hold that uses the same record.
        for (const VellaraPicture& h : held) ASSERT_EQ(holdState(&h), HoldState::Held);
        // Giving all 8 back frees their records for the next round and keeps the fixture's count
        // even.
        for (VellaraPicture& h : held) ASSERT_EQ(releaseHeldPicture(&h), VELLARA_PICTURE_RELEASED);
    }
}

TEST_F(PictureHoldTest, TheCallersOwnMemoryIsNeverTakenForAHold) {
    // I420 at 16x8 takes 128 bytes of luma and two chroma planes of 8 * 4 = 32 bytes, matching the
    // strides 16, 8 and 8.
    uint8_t y[16 * 8] = {}, u[8 * 4] = {}, v[8 * 4] = {};
    const VellaraPicture own{VELLARA_PICTURE_I420, 16, 8, {y, u, v}, {16, 8, 8}, 0.0, nullptr};
    // Owner values this library never writes: none, and ones too small to name a record.
    const uintptr_t owners[] = {0, 1, 0x3f};
    for (uintptr_t owner : owners) {
        SCOPED_TRACE(owner);
        VellaraPicture p = own;
        // No object lies behind these numbers, so the state has to come from the value itself;
        // reading through such a pointer would fault.
        p.owner = reinterpret_cast<void*>(owner);
        EXPECT_EQ(holdState(&p), HoldState::None);
        EXPECT_EQ(vellara::api::holdOf(&p), nullptr);
        // The answer is the same as for a real release, so a caller may give back any picture
        // without knowing who owns its memory.
        EXPECT_EQ(releaseHeldPicture(&p), VELLARA_PICTURE_RELEASED);
        EXPECT_EQ(p.planes[0], y) << "the caller's picture is not emptied";
    }
    EXPECT_EQ(holdState(nullptr), HoldState::None);
    EXPECT_EQ(releaseHeldPicture(nullptr), VELLARA_PICTURE_RELEASED);
}

TEST_F(PictureHoldTest, TakingAHoldBackHandsItsPictureOver) {
    VellaraPicture p{};
    lendPicture(newPicture(pool_), HoldKind::Encoder, 0.0, &p);
    // The address is saved now because the release sets the planes in p to null.
    const void* plane = p.planes[0];
    PictureHold taken;
    // The second argument receives the hold, so taken keeps the picture alive after the table has
    // let it go.
    ASSERT_EQ(releaseHeldPicture(&p, &taken), VELLARA_PICTURE_RELEASED);
    ASSERT_NE(taken.picture, nullptr);
    EXPECT_EQ(taken.kind, HoldKind::Encoder);
    EXPECT_EQ(taken.picture->plane(0), plane);
    EXPECT_EQ(p.owner, nullptr);
}

}  // namespace
