// Line reading of the project files: a 4096-byte buffer, a line feed ends a line (a
// carriage return before it is dropped), a longer line is consumed in pieces of 4095
// characters of which only the last is kept, a last line without a line feed still counts
// as read. A file that cannot be opened reads as an empty one.
#pragma once

#include <fstream>
#include <string_view>

namespace vellara {

class ProjectLines {
public:
    static constexpr int kBufferSize = 4096;

    explicit ProjectLines(const char* path);

    // True once a read reached the end of the file (or the file could not be opened).
    bool atEnd() const;
    // Reads the next line; at the end of the file it does nothing and the current line
    // stays as it was.
    void readLine();
    // Clears the end-of-file state and goes back to the first byte.
    void rewind();

    // The current line: up to its first NUL byte, without the line terminator.
    std::string_view line() const { return std::string_view(buffer_, length_); }

private:
    std::ifstream in_;
    char buffer_[kBufferSize] = {};
    std::size_t length_ = 0;
    bool ended_ = false;  // a read that failed for another reason than a long line
};

}  // namespace vellara
