// Built on istream::getline so that the pieces of a long line fall exactly where a
// 4096-byte getline would put them.
#include "rig/project_lines.h"

#include <cstring>

namespace vellara {

ProjectLines::ProjectLines(const char* path) {
    if (path != nullptr) in_.open(path, std::ios::in | std::ios::binary);
}

bool ProjectLines::atEnd() const { return ended_ || !in_.is_open() || in_.eof() || in_.bad(); }

void ProjectLines::readLine() {
    if (atEnd()) return;
    std::size_t stored = 0;
    bool endedByLineFeed = false;
    for (;;) {
        in_.getline(buffer_, kBufferSize);
        const std::size_t extracted = static_cast<std::size_t>(in_.gcount());
        if (in_.eof() || in_.bad()) {  // no line feed: the characters read are the line
            stored = extracted;
            break;
        }
        if (!in_.fail()) {  // the line feed was extracted but not stored
            stored = extracted - 1;
            endedByLineFeed = true;
            break;
        }
        if (extracted != kBufferSize - 1) {  // a read error, not a long line: stop here
            ended_ = true;
            stored = 0;
            break;
        }
        in_.clear();  // a full piece of a longer line: read on
        // A CR LF right after a full piece ends the line there: the CR is part of the
        // terminator, not a character that starts another piece.
        std::streambuf& source = *in_.rdbuf();
        if (source.sgetc() == '\r') {
            source.sbumpc();
            if (source.sgetc() == '\n') {
                source.sbumpc();
                stored = extracted;  // the CR was never stored: nothing to drop below
                break;
            }
            source.sungetc();
        }
    }
    buffer_[stored < kBufferSize ? stored : kBufferSize - 1] = '\0';
    length_ = std::strlen(buffer_);  // a NUL byte ends the line's text
    if (endedByLineFeed && length_ == stored && length_ > 0 && buffer_[length_ - 1] == '\r') {
        --length_;
    }
}

void ProjectLines::rewind() {
    if (!in_.is_open()) return;
    in_.clear();
    in_.seekg(0);
    ended_ = in_.fail();
}

}  // namespace vellara
