#pragma once

#include <atomic>
#include <cstdint>

// What the render thread has presented, as it stands between two of its steps.
struct SShownPictures {
    uint32_t nCount = 0; // pictures presented so far
    int64_t llTime = 0;  // stamp of the one presented last
};

// The render thread's record of the picture it presented last: its size, its
// stamp and how many came before. Written and read on the render thread
// only, except Any, which any thread may read.
class CShownPicture {
public:
    CShownPicture() = default;
    CShownPicture(const CShownPicture&) = delete;
    CShownPicture& operator=(const CShownPicture&) = delete;
    virtual ~CShownPicture() = default;

    // A picture nWidth wide and nRows tall is being presented.
    void Note(int nWidth, int nRows) {
        m_nWidth = nWidth;
        m_nRows = nRows;
        m_bAny = true;
        ++m_Pictures.nCount;
    }
    // The presented picture's rows were doubled for the display after Note.
    void SetRows(int nRows) { m_nRows = nRows; }
    // The presented picture's own stamp.
    void SetTime(int64_t llTime) { m_Pictures.llTime = llTime; }

    // 0 before the first picture.
    int Width() const { return m_nWidth; }
    int Rows() const { return m_nRows; }
    // Any thread: a picture has been presented.
    bool Any() const { return m_bAny; }
    SShownPictures Pictures() const { return m_Pictures; }

private:
    int m_nWidth = 0;
    int m_nRows = 0;
    std::atomic<bool> m_bAny{false};
    SShownPictures m_Pictures;
};
