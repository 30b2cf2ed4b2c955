#pragma once

#include <atomic>
#include <cstdint>

// Numbers the snapshot files of every handle of the process.
extern std::atomic<int> g_nSnapshotCount;

// Longest folder a snapshot request may name.
constexpr int kMaxCaptureDir = 99;

// Writes a UYVY picture of W x Hs pixels as a 24-bit top-down BMP file
// DIR/YYYYMMDDhhmm/N.bmp, N from g_nSnapshotCount, making the folders it
// needs. An existing file is never overwritten: its number is passed over.
// The counter advances whether or not the file could be written.
// Returns 1 when the file was written, 0 otherwise.
int SaveSnapshot(const uint8_t* pPicture, int nWidth, int nHeight, const char* pszDir);
