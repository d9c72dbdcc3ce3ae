// The reader's demuxing: packets handed to the stream that asked and queued for the other
// selected ones; the end of the data told apart from a read that failed.
#include <chrono>
#include <thread>

#include "media/platform/fault_injection.h"
#include "media/platform/read_retry.h"
#include "media/platform/reader_core.h"
#include "media/platform/reader_stream.h"

namespace vellara::media {

namespace {

// Packets of selected streams that nobody reads are kept up to this many, then the oldest
// go: a reader that selects sound and only ever reads pictures must not grow without end.
constexpr size_t kMaxQueuedPackets = 4096;

}  // namespace

int ReaderCore::demuxPacket(AVPacket* pkt) {
    if (readFaultsSet()) {
        const ReadFaults f = readFaults();
        if (f.failAtVideoPacket >= 0 && videoPackets_ >= f.failAtVideoPacket) return AVERROR(EIO);
        if (f.endAtVideoPacket >= 0 && videoPackets_ >= f.endAtVideoPacket) return AVERROR_EOF;
        if (videoPackets_ == f.againAtVideoPacket && againGiven_ < f.againCount) {
            ++againGiven_;
            countAgainAnswer();
            return AVERROR(EAGAIN);
        }
    }
    int ret = av_read_frame(format_.get(), pkt);
    if (ret >= 0 && pkt->stream_index == firstVideo_) ++videoPackets_;
    // The file protocol's failed read leaves its error in the I/O context, while demuxers
    // report only that no more data came.
    if (ret == AVERROR_EOF && format_->pb && format_->pb->error < 0 &&
        format_->pb->error != AVERROR_EOF)
        ret = format_->pb->error;
    return ret;
}

bool ReaderCore::nextPacket(Stream& s, AVPacket* pkt) {
    if (!s.queue.empty()) {
        AVPacket* q = s.queue.front();
        s.queue.pop_front();
        av_packet_move_ref(pkt, q);
        av_packet_free(&q);
        return true;
    }
    int againInRow = 0;
    while (!demuxEnded_) {
        const int ret = demuxPacket(pkt);
        if (ret == AVERROR(EAGAIN)) {
            if (againInRow < kMaxAgainInRow) {
                std::this_thread::sleep_for(std::chrono::microseconds(againWaitMicros(againInRow++)));
                continue;
            }
        }
        if (ret < 0) {
            // The end of the data ends the streams; any other answer is a failure that every
            // selected stream reports once the pictures read before it are out.
            demuxEnded_ = true;
            if (ret != AVERROR_EOF) demuxError_ = fromAvError(ret);
            return false;
        }
        againInRow = 0;
        if (pkt->stream_index == s.index) {
            if (s.firstPacketDts == AV_NOPTS_VALUE) s.firstPacketDts = pkt->dts;
            return true;
        }
        if (pkt->stream_index >= 0 && static_cast<size_t>(pkt->stream_index) < streams_.size() &&
            streams_[pkt->stream_index]->selected) {
            Stream& other = *streams_[pkt->stream_index];
            if (other.firstPacketDts == AV_NOPTS_VALUE) other.firstPacketDts = pkt->dts;
            if (other.queue.size() >= kMaxQueuedPackets) {
                AVPacket* old = other.queue.front();
                other.queue.pop_front();
                av_packet_free(&old);
            }
            AVPacket* keep = av_packet_alloc();
            if (keep) {
                av_packet_move_ref(keep, pkt);
                other.queue.push_back(keep);
            }
        }
        av_packet_unref(pkt);
    }
    return false;
}

MediaResult ReaderCore::endOf(Stream& s, ReadOutcome* out) {
    s.endOfStream = true;
    if (succeeded(demuxError_)) {
        out->flags |= kEndOfStream;
        return kOk;
    }
    // Where the stream stopped: the time its next sample would have started.
    out->flags |= kReadError;
    out->timestamp = s.nextTime;
    return demuxError_;
}

}  // namespace vellara::media
