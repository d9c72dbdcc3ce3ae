// The source reader: the engine behind a lock, and in asynchronous mode one worker thread
// that completes the read requests in order and reads one sample ahead while the caller
// uses the last one.
#include "media/platform/source_reader.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "media/platform/fault_injection.h"
#include "media/platform/platform.h"
#include "media/platform/reader_core.h"
#include "media/platform/utf16_path.h"

namespace vellara::media {

namespace {

class Reader final : public SourceReader {
public:
    Reader(std::unique_ptr<ReaderCore> core, const SourceReaderOptions& options)
        : core_(std::move(core)), callback_(options.callback) {
        // Started in the constructor's body, when every member is already initialised, since
        // work() uses the mutexes, the queue and the flags at once. Without a callback worker_
        // stays unjoinable.
        if (callback_) worker_ = std::thread([this] { work(); });
    }

    ~Reader() override {
        if (worker_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                // Set under the mutex so that the worker cannot test its wait condition, miss the
                // change and then sleep through the notification.
                stopping_ = true;
            }
            queueCv_.notify_all();
            // The join must come before the members are destroyed, because the worker uses them
            // until it returns. A read in progress is waited for.
            worker_.join();
        }
    }

    MediaResult setStreamSelection(uint32_t stream, bool selected) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        lookahead_.reset();
        return core_->setStreamSelection(stream, selected);
    }
    MediaResult getStreamSelection(uint32_t stream, bool* selected) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        return core_->getStreamSelection(stream, selected);
    }
    MediaResult getNativeMediaType(uint32_t stream, uint32_t index, MediaType* out) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        return core_->getNativeMediaType(stream, index, out);
    }
    MediaResult getCurrentMediaType(uint32_t stream, MediaType* out) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        return core_->getCurrentMediaType(stream, out);
    }
    MediaResult setCurrentMediaType(uint32_t stream, const MediaType& partial) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        // A sample read ahead was produced in the old type, so it must not answer a read made
        // after the change.
        lookahead_.reset();
        return core_->setCurrentMediaType(stream, partial);
    }
    MediaResult getDuration(int64_t* hns) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        return core_->getDuration(hns);
    }
    MediaResult getCharacteristics(uint32_t* c) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        return core_->getCharacteristics(c);
    }
    MediaResult getFirstSampleTime(uint32_t stream, int64_t* hns) override {
        std::lock_guard<std::mutex> lock(coreMutex_);
        return core_->getFirstSampleTime(stream, hns);
    }

    // Asynchronous mode refuses while any read is queued or being carried out. Once the engine is
    // free, the sample read ahead is dropped, because it belongs to the old position.
    MediaResult setCurrentPosition(int64_t hns) override {
        if (callback_) {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (outstanding_ > 0) return kInvalidRequest;
        }
        std::lock_guard<std::mutex> lock(coreMutex_);
        lookahead_.reset();
        return core_->setCurrentPosition(hns);
    }

    MediaResult readSample(uint32_t stream, uint32_t /*controlFlags*/, uint32_t* actualStreamIndex,
                           uint32_t* streamFlags, int64_t* timestamp,
                           std::shared_ptr<MediaSample>* sample) override {
        if (faultActive(kFaultRefuseReads)) return kRefused;
        if (callback_) {
            if (actualStreamIndex || streamFlags || timestamp || sample) return kInvalidArgument;
            if (faultActive(kFaultUnansweredReads)) return kOk;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                if (stopping_) return kShutdown;
                requests_.push_back(Task{Task::Read, stream});
                ++outstanding_;
            }
            queueCv_.notify_one();
            return kOk;
        }
        ReadOutcome r;
        {
            std::lock_guard<std::mutex> lock(coreMutex_);
            r = core_->read(stream);
        }
        if (actualStreamIndex) *actualStreamIndex = r.streamIndex;
        if (streamFlags) *streamFlags = r.flags;
        if (timestamp) *timestamp = r.timestamp;
        if (sample) *sample = std::move(r.sample);
        return r.status;
    }

    // Removes the matching reads from the queue and appends a FlushDone task. A read the worker
    // has already taken is no longer in the queue, so it still completes, and does so before
    // OnFlush because one thread runs both.
    MediaResult flush(uint32_t stream) override {
        if (callback_) {
            std::lock_guard<std::mutex> lock(queueMutex_);
            for (auto it = requests_.begin(); it != requests_.end();) {
                if (it->kind == Task::Read && (stream == kAllStreams || it->stream == stream)) {
                    it = requests_.erase(it);
                    // A removed read gets no completion, so its count is taken back here;
                    // otherwise setCurrentPosition would go on refusing.
                    --outstanding_;
                } else {
                    ++it;
                }
            }
            requests_.push_back(Task{Task::FlushDone, stream});
        }
        queueCv_.notify_one();
        std::lock_guard<std::mutex> lock(coreMutex_);
        lookahead_.reset();
        return core_->flush(stream);
    }

    bool asynchronous() const override { return static_cast<bool>(callback_); }

private:
    struct Task {
        enum Kind { Read, FlushDone } kind;
        uint32_t stream;
    };

    // The worker's loop. It holds queueMutex_ while it inspects the queue and flags, and lets go
    // of it for engine reads and for the completions made inside the loop, so that callers can
    // queue meanwhile.
    void work() {
        std::unique_lock<std::mutex> lock(queueMutex_);
        for (;;) {
            queueCv_.wait(lock, [this] { return stopping_ || !requests_.empty() || wantLookahead_; });
            if (stopping_) {
                // Flush notifications still go out; read requests die with the reader.
                for (const Task& t : requests_)
                    if (t.kind == Task::FlushDone) callback_->OnFlush(t.stream);
                return;
            }
            // Queued tasks come before reading ahead; this branch runs only when wantLookahead_
            // alone ended the wait.
            if (requests_.empty()) {
                // Idle: decode the next sample of the stream read last.
                const uint32_t stream = lookaheadStream_;
                // Cleared before the read, so each completed read leads to at most one sample
                // ahead; left set, it would keep the worker from sleeping.
                wantLookahead_ = false;
                lock.unlock();
                {
                    std::lock_guard<std::mutex> core(coreMutex_);
                    if (!lookahead_) {
                        ReadOutcome r = core_->read(stream);
                        lookahead_ = Lookahead{stream, std::move(r)};
                    }
                }
                lock.lock();
                continue;
            }
            const Task task = requests_.front();
            requests_.pop_front();
            if (task.kind == Task::FlushDone) {
                lock.unlock();
                callback_->OnFlush(task.stream);
                lock.lock();
                continue;
            }
            lock.unlock();
            ReadOutcome r;
            {
                std::lock_guard<std::mutex> core(coreMutex_);
                if (lookahead_ && lookahead_->stream == task.stream) {
                    // The sample was already decoded while idle, so this request is answered
                    // without another engine read.
                    r = std::move(lookahead_->outcome);
                } else {
                    r = core_->read(task.stream);
                }
                // Moving the outcome out leaves the optional engaged, so without the reset the
                // emptied outcome could answer the next read.
                lookahead_.reset();
            }
            lock.lock();
            // Counted off before the completion, so that a caller woken by it may position.
            --outstanding_;
            // Reading ahead goes on only after a delivered sample. A failure, the end of the
            // stream or a result without a sample stops it until a later read succeeds.
            const bool more = succeeded(r.status) && r.sample && !(r.flags & kEndOfStream);
            lookaheadStream_ = task.stream;
            wantLookahead_ = more;
            lock.unlock();
            callback_->OnReadSample(r.status, r.streamIndex, r.flags, r.timestamp, std::move(r.sample));
            lock.lock();
        }
    }

    struct Lookahead {
        uint32_t stream;
        ReadOutcome outcome;
    };

    std::unique_ptr<ReaderCore> core_;
    SourceReaderCallback* const callback_;  // outlives the reader
    std::mutex coreMutex_;  // the engine and the sample read ahead
    std::optional<Lookahead> lookahead_;

    std::mutex queueMutex_;  // the requests
    std::condition_variable queueCv_;
    std::deque<Task> requests_;
    // Reads queued or in progress. With two queued it is 2, stays 2 while the worker carries out
    // the first, and drops to 1 just before that one's completion.
    int outstanding_ = 0;
    bool stopping_ = false;
    bool wantLookahead_ = false;
    // Has a meaning only while wantLookahead_ is set; the worker writes both together after a
    // read.
    uint32_t lookaheadStream_ = 0;
    std::thread worker_;
};

}  // namespace

MediaResult createSourceReader(const std::string& pathOrUrl, const SourceReaderOptions& options,
                               std::unique_ptr<SourceReader>* out) {
    if (!out) return kInvalidArgument;
    // Emptied before the checks, so that a failed call leaves the caller with no reader rather
    // than an earlier one.
    out->reset();
    if (!platformStarted()) return kNotStarted;
    std::unique_ptr<ReaderCore> core;
    if (MediaResult r = ReaderCore::open(pathOrUrl, options, &core); failed(r)) return r;
    *out = std::make_unique<Reader>(std::move(core), options);
    return kOk;
}

MediaResult createSourceReader(const char16_t* pathOrUrl, const SourceReaderOptions& options,
                               std::unique_ptr<SourceReader>* out) {
    if (!out) return kInvalidArgument;
    out->reset();
    // A null path also gives no value here and so ends as kInvalidPath.
    const std::optional<std::string> utf8 = utf16ToUtf8(pathOrUrl);
    if (!utf8) return kInvalidPath;
    return createSourceReader(*utf8, options, out);
}

}  // namespace vellara::media
