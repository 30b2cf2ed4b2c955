#pragma once

#include "stream/byte_source.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// kavmux's input, a file or standard input ("-"), with its first bytes read
// ahead to tell a recording (read with the playback scanner) from any other
// media file (read by FFmpeg). Reads hand out the bytes read ahead first.
class CInputSource : public CByteSource {
public:
    CInputSource() = default;
    CInputSource(const CInputSource&) = delete;
    CInputSource& operator=(const CInputSource&) = delete;
    ~CInputSource() override;

    // Opens the input and reads ahead; false with the reason in *pError.
    bool Open(const std::string& path, std::string* pError);
    // Whether the bytes read ahead are the start of a recording.
    bool IsRecording() const;
    bool IsStdin() const { return m_bStdin; }
    // Standard input, a pipe or a device: what was read cannot be read again.
    bool IsStreamed() const { return m_bStreamed; }

    size_t Read(uint8_t* pBuffer, size_t nSize) override;
    bool Failed() const override { return m_bFailed; }

private:
    std::FILE* m_pFile = nullptr;
    bool m_bStdin = false;
    bool m_bStreamed = false;
    bool m_bFailed = false;
    bool m_bHeadIsAll = false; // the input ended within the bytes read ahead
    std::vector<uint8_t> m_Head;
    size_t m_nHeadUsed = 0;
};
