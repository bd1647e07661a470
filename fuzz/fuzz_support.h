// What the fuzzing programs share: a check that stops the run with a message, and a
// scratch file for the readers that take a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Ends the run (libFuzzer saves the input) when a property does not hold.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A file of this process that holds the bytes last written to it: in memory (/dev/shm)
// where there is such a folder, since a disk write per input would slow the run tenfold,
// else in $TMPDIR or /tmp.
class ScratchFile {
public:
    explicit ScratchFile(const char* name) {
        const char* folder = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK) == 0) folder = "/dev/shm";
        path_ = std::string(folder && *folder ? folder : "/tmp") + "/qlx7k1-" + name + "-" + std::to_string(getpid());
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& write(const uint8_t* data, size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        FUZZ_CHECK(file != nullptr);
        FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
        FUZZ_CHECK(std::fclose(file) == 0);
        return path_;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
