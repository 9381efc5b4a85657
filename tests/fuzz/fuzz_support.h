#ifndef VARNO_TESTS_FUZZ_FUZZ_SUPPORT_H
#define VARNO_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// A fresh folder of this process for the files a target writes, removed at exit. The name is
// kept in plain storage: the exit handler runs after static strings are destroyed.
inline const char* scratchDirectory() {
    static char path[4096];
    if (path[0] == '\0') {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "varno-fuzz-XXXXXX").string();
        if (pattern.size() >= sizeof path) std::abort();
        pattern.copy(path, pattern.size());
        if (mkdtemp(path) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
    }
    return path;
}

// The path of `name` in the scratch folder.
inline std::string scratchFile(const std::string& name) {
    return std::string(scratchDirectory()) + "/" + name;
}

// Replaces the file at path by the given bytes.
inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

// Reads the input front to back; past its end every read gives zero.
class Bytes {
   public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int64_t int64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | byte();
        return static_cast<std::int64_t>(value);
    }
    double real() {
        const std::int64_t bits = int64();
        double value;
        static_assert(sizeof value == sizeof bits, "doubles are 64 bits");
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }
    // What is left of the input.
    const std::uint8_t* rest() const { return data_ + at_; }
    std::size_t restSize() const { return size_ - at_; }

   private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz

#endif
