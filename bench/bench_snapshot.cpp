// Time to write one 704 x 576 snapshot (colour conversion, folders, BMP file)
// against writing the same number of bytes to a file as they are.
#include "engine/snapshot.h"
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 704, kHeight = 576;
constexpr int kShots = 40;
constexpr size_t kFileBytes = 54 + size_t(3) * kWidth * kHeight;

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main() {
    kavtest::TempDir dir;
    std::vector<uint8_t> picture(size_t(2) * kWidth * kHeight);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 7 + (i / 1408) * 3);

    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShots; ++i) {
        if (SaveSnapshot(picture.data(), kWidth, kHeight, dir.Path().c_str()) != 1) {
            std::fprintf(stderr, "bench_snapshot: a snapshot was not written\n");
            return 1;
        }
    }
    const double snapshotMs = MsSince(start) / kShots;

    const std::vector<uint8_t> bytes(kFileBytes, 0x5A);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShots; ++i) {
        FILE* f = std::fopen(dir.File("plain" + std::to_string(i)).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "bench_snapshot: cannot write the plain file\n");
            return 1;
        }
        std::fclose(f);
    }
    const double plainMs = MsSince(start) / kShots;

    std::printf("snapshot %dx%d (%zu bytes), mean of %d: %.3f ms; plain write of as many bytes "
                "%.3f ms: ratio %.2f\n",
                kWidth, kHeight, kFileBytes, kShots, snapshotMs, plainMs, snapshotMs / plainMs);
    return 0;
}
