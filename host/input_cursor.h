// One input's frames of the frame plan, taken from a reader that only reads forward (and
// can be positioned once, for the first frame): pictures between two planned frames are read
// and dropped, and a slower input's picture is handed out again while the plan stays on it.
// The first frame is found by its time after frame 0's, later ones by counting reads, as the
// decoder pool does.
#pragma once

#include <cstdint>
#include <memory>

#include "host/frame_pipeline.h"
#include "host/frame_plan.h"

namespace vellara::host {

// `Source` reads pictures: `ReadOutcome read(std::shared_ptr<const Source::Picture>&)`,
// `int32_t seek(double seconds)` (the next read gives the key frame at or before; negative on
// failure) and `static double timeOf(const Picture&)`, both on the reader's clock, which need
// not start at frame 0 (a file whose sound starts first).
template <typename Source>
class InputCursor {
public:
    using Picture = typename Source::Picture;
    using PicturePtr = std::shared_ptr<const Picture>;

    InputCursor(Source source, double frameRate) : source_(std::move(source)), rate_(frameRate) {}

    // Reads frame 0, whose time is where the input's frames count from.
    ReadOutcome open() {
        PicturePtr p;
        const ReadOutcome got = source_.read(p);
        if (got.kind != ReadOutcome::Kind::Picture) return got;
        origin_ = Source::timeOf(*p);
        current_ = std::move(p);
        shown_ = 0;
        return got;
    }

    // After open: reads on to `frame`, the input's first planned frame; for a later frame from
    // the key frame before it, dropping pictures until one lies nearest `frame` or later.
    ReadOutcome first(int64_t frame) {
        if (frame <= 0) return {};
        current_.reset();
        const int32_t sought = source_.seek(origin_ + static_cast<double>(frame) / rate_);
        if (sought < 0) return {ReadOutcome::Kind::Failed, sought};
        for (;;) {
            PicturePtr p;
            const ReadOutcome got = source_.read(p);
            if (got.kind != ReadOutcome::Kind::Picture) return got;
            if (nearestFrameIndex(Source::timeOf(*p) - origin_, rate_) >= frame) {
                current_ = std::move(p);
                shown_ = frame;
                return got;
            }
        }
    }

    // Frame 0's time on the reader's clock.
    double origin() const { return origin_; }

    // The picture of `frame` (never before the one shown). `keep`: whether the next call may
    // ask for this frame again, so that the picture is held for it; otherwise the cursor lets
    // go of it, and the picture lives only as long as its users hold it.
    ReadOutcome pictureFor(int64_t frame, bool keep, PicturePtr& out) {
        if (frame > shown_) {
            for (int64_t k = shown_ + 1; k < frame; ++k) {
                PicturePtr dropped;
                const ReadOutcome got = source_.read(dropped);
                if (got.kind != ReadOutcome::Kind::Picture) return got;
            }
            PicturePtr p;
            const ReadOutcome got = source_.read(p);
            if (got.kind != ReadOutcome::Kind::Picture) return got;
            current_ = std::move(p);
            shown_ = frame;
        }
        if (!current_) return {ReadOutcome::Kind::Failed, 0};  // let go of, yet asked again
        out = current_;
        if (!keep) current_.reset();
        return {ReadOutcome::Kind::Picture, 0};
    }

    int64_t shown() const { return shown_; }

private:
    Source source_;
    double rate_;
    PicturePtr current_;
    int64_t shown_ = -1;
    double origin_ = 0;
};

}  // namespace vellara::host
