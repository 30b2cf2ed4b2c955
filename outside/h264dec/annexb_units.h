#pragma once

#include <cstddef>
#include <cstdint>

// NAL unit types (nal_unit_type) that the readers here tell apart.
enum H264NalType : int {
    kNalSlice = 1, // 2 to 4: the partitions of such a slice
    kNalLastPartition = 4,
    kNalIdrSlice = 5,
    kNalSei = 6,
    kNalSequence = 7,
    kNalPictureSet = 8,
    kNalDelimiter = 9,
};

// Offset of the next 00 00 01 start code at or after `from`, or `end`.
size_t FindH264StartCode(const uint8_t* p, size_t from, size_t end);

// Walks the NAL units of Annex B bytes (00 00 01 start codes) in place: each
// unit's header byte at once, its end only when asked for, so that a walk
// that reads only headers never searches through a slice.
class CAnnexBUnits {
public:
    CAnnexBUnits(const uint8_t* p, size_t nLen) : m_p(p), m_nLen(nLen) {}

    // Moves to the next unit that has a header byte; false when none is left.
    bool Next();
    // Its start code's first byte, a zero byte in front of 00 00 01 included.
    size_t Start() const;
    size_t Header() const { return m_nHeader; }
    int Type() const { return m_p[m_nHeader] & 0x1f; }
    // Its end: the next start code, less the zero bytes in front of it, or
    // the end of the bytes.
    size_t End();

private:
    static constexpr size_t kUnknown = ~size_t(0);

    const uint8_t* m_p;
    size_t m_nLen;
    size_t m_nStartCode = 0;
    size_t m_nHeader = kUnknown; // kUnknown before the first Next
    size_t m_nNext = kUnknown;   // the next start code, once searched for
};
