// The publishing options against the library's exports. The sets read before the first
// frame come from the run's own frame reader slots, each picture given back as soon as its
// set is estimated, so that no more than one set is held at a time.
#include "host/publish_session.h"

#include <algorithm>
#include <cmath>

#include "host/nadir_image.h"
#include "host/side_by_side.h"

namespace vellara::host {

// Applies the publishing options to the library and runs the exposure gains of a stitch. A session
// gets its starting gains from prepare, which samples the inputs through the run's own reader
// slots, or from usePlanned, which takes them ready made; either belongs before the first frame.
// beforeFrame then moves the tracker on and hands its gains to the renderer, and summary tells
// what was done.
std::string applyPublishSettings(const PublishRequest& req) {
    eng_setMarks(req.logo ? 1 : 0, req.bands ? 1 : 0);
    if (req.nadir.empty()) {
        eng_setNadir(nullptr, req.nadirDegrees);
        return {};
    }
    RgbaImage image;
    if (std::string why = readNadirImage(req.nadir, image); !why.empty())
        return "the nadir picture cannot be used: " + why;
    VellaraPicture p{};
    p.format = VELLARA_PICTURE_RGBA;
    p.width = image.width;
    p.height = image.height;
    // p only points into image's pixels, so image must stay alive and unchanged through the
    // eng_setNadir call.
    p.planes[0] = image.rgba.data();
    p.strides[0] = image.width * 4;
    if (eng_setNadir(&p, req.nadirDegrees) != 0)
        return "the nadir picture " + req.nadir + " cannot be used (it has no pixels)";
    return {};
}

// A geometric mean, as gains are factors: 0.5 and 2 average to 1, not 1.25. Gains must be above 0
// for the logarithm. The first estimate sets the length, and a value missing from a shorter one
// counts as a gain of 1.
std::vector<float> meanGains(const std::vector<std::vector<float>>& estimates) {
    if (estimates.empty()) return {};
    std::vector<double> logs(estimates.front().size(), 0.0);
    for (const auto& e : estimates)
        for (size_t i = 0; i < logs.size() && i < e.size(); ++i) logs[i] += std::log(double(e[i]));
    std::vector<float> mean(logs.size());
    for (size_t i = 0; i < logs.size(); ++i) mean[i] = float(std::exp(logs[i] / double(estimates.size())));
    return mean;
}

namespace {

// The picture of slot i nearest `seconds` (the first at or after it less half a frame),
// or false when the input cannot give one.
bool pictureAt(int32_t slot, double seconds, double rate, VellaraPicture& out) {
    if (seekFrameReader(slot, seconds) != 0) return false;
    // Half a frame of slack picks the nearest picture: at 25 frames a second and 1.01 s the limit
    // is 0.99 s, so the picture at 1.00 s is taken, not the one at 1.04 s. Without a rate there is
    // no slack.
    const double half = rate > 0 ? 0.5 / rate : 0.0;
    for (;;) {
        VellaraPicture p{};
        if (readPicture(slot, &p) != 1) return false;
        if (p.time >= seconds - half) {
            // The caller now owns this picture and must release it; the ones passed over are
            // released here.
            out = p;
            return true;
        }
        releasePicture(&p);
    }
}

}  // namespace

ExposureSession::ExposureSession(ExposureMode mode, int32_t cameras, bool applies)
    : mode_(applies ? mode : ExposureMode::Off), asked_(mode != ExposureMode::Off), cameras_(cameras),
      tracker_(mode_, cameras) {}

void ExposureSession::prepare(const std::vector<double>& inputStarts,
                              const std::vector<double>& frameRates, double clipSeconds) {
    if (mode_ == ExposureMode::Off) return;
    const size_t n = size_t(cameras_);
    std::vector<std::vector<float>> estimates;
    for (double t : spreadTimes(clipSeconds)) {
        std::vector<VellaraPicture> set(n);
        // char, not bool: vector<bool> packs its elements into shared bits, so calls running at
        // once could not write their own element independently.
        std::vector<char> read(n, 0);
        sideBySide(n, [&](size_t i) { read[i] = pictureAt(int32_t(i), inputStarts[i] + t, frameRates[i], set[i]); });
        if (std::all_of(read.begin(), read.end(), [](char r) { return r != 0; })) {
            std::vector<float> gains(n * 3, 1.0f);
            if (eng_estimateGains(set.data(), 1, gains.data(), int32_t(gains.size())) > 0)
                estimates.push_back(gains);
        }
        // Runs for incomplete sets as well: if one of six inputs fails, the other five pictures
        // still have to go back.
        for (size_t i = 0; i < n; ++i)
            if (read[i]) releasePicture(&set[i]);
        if (mode_ == ExposureMode::Auto) break;  // auto follows the clip from its first frame on
    }
    // The sampling moved the slots that the run itself reads from, so they are set back to the
    // start.
    sideBySide(n, [](size_t i) { seekFrameReader(int32_t(i), 0.0); });
    setsUsed_ = int32_t(estimates.size());
    if (!estimates.empty()) tracker_.start(meanGains(estimates));
}

void ExposureSession::prepare(const std::vector<InputTiming>& inputs) {
    std::vector<double> starts, rates;
    double clip = inputs.empty() ? 0.0 : 1e300;
    for (const InputTiming& t : inputs) {
        starts.push_back(t.startTime);
        rates.push_back(t.frameRate);
        // The shortest remainder wins: durations 10 and 12 with starts 1 and 4 leave 9 and 8, so
        // 8. One input without a duration keeps the clip from rising above 0.
        clip = t.duration > 0 ? std::min(clip, t.duration - t.startTime) : 0.0;
    }
    prepare(starts, rates, clip);
}

void ExposureSession::usePlanned(const std::vector<float>& gains, const std::string& source) {
    if (mode_ == ExposureMode::Off) return;
    // Planned gains hold for the whole run, so even Auto becomes Fixed, and a new tracker drops
    // what the old one had gathered.
    mode_ = ExposureMode::Fixed;
    tracker_ = ExposureTracker(mode_, cameras_);
    tracker_.start(gains);
    plannedSource_ = source;
}

void ExposureSession::beforeFrame(int64_t frame, const VellaraPicture* inputs) {
    if (mode_ == ExposureMode::Off) return;
    if (tracker_.wantsEstimate(frame)) {
        std::vector<float> gains(size_t(cameras_) * 3, 1.0f);
        // When the estimate fails, the tracker keeps its earlier target and next() below still
        // supplies this frame's gains.
        if (eng_estimateGains(inputs, 1, gains.data(), int32_t(gains.size())) > 0) tracker_.setTarget(gains);
    }
    applied_ = tracker_.next();
    cpu_setGains(applied_.data(), int32_t(applied_.size()));
}

std::string ExposureSession::summary() const {
    // asked_ keeps the mode as requested, which tells an exposure switched off by the constructor
    // from one the user turned off.
    if (mode_ == ExposureMode::Off && asked_) return "exposure off: the GL renderer applies no gains";
    if (!plannedSource_.empty()) return tracker_.summary() + " (planned for the job, from " + plannedSource_ + ")";
    return tracker_.summary();
}

}  // namespace vellara::host
