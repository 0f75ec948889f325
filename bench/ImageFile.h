// A firmware file for the transfer benchmarks, in a folder of its own under /tmp: the leading
// block, then an image of a given size for the unit to pull (build 19). Both are removed with
// the object.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"

class BenchImageFile {
  public:
    // `bytes`: the whole file, leading block included.
    explicit BenchImageFile(std::size_t bytes) {
        char dir[] = "/tmp/trimdeck-bench-XXXXXX";
        if (!::mkdtemp(dir)) return;
        dir_ = dir;
        std::vector<std::uint8_t> payload(bytes - firmware::HeaderSize);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 131 + 7);
        const auto image = firmware::MakeFirmwareFile(payload, 19);
        const std::string path = dir_ + "/image.bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        if (std::fclose(f) == 0 && written) path_ = path;
    }
    ~BenchImageFile() {
        if (dir_.empty()) return;
        std::remove((dir_ + "/image.bin").c_str());
        ::rmdir(dir_.c_str());
    }
    BenchImageFile(const BenchImageFile&) = delete;
    BenchImageFile& operator=(const BenchImageFile&) = delete;

    // Empty when the file could not be written.
    const std::string& Path() const { return path_; }

  private:
    std::string dir_, path_;
};
