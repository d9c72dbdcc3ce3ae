// What the fuzz targets share: each process writes the fuzzer's bytes to one file of its
// own, since the readers under test take paths.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vellara::fuzz {

// A file in the temporary directory, named after the process (parallel workers do not
// meet), rewritten with every input and removed when the process ends.
class InputFile {
public:
    explicit InputFile(const char* suffix) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/vellara_fuzz_" +
                std::to_string(getpid()) + suffix;
    }
    ~InputFile() { std::remove(path_.c_str()); }

    // False when the file cannot be written (a full disk is no finding).
    bool write(const uint8_t* data, size_t size) {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vellara::fuzz
