#pragma once

#include <cstdint>

// The time of each chunk of sound. Chunks carry no stamp: recorders write
// each after the frame whose time it begins in, before the frames after it,
// so each takes its time from the frames around it in the file. A chunk
// follows the one before it, unless the video found before it lies further
// on (the sound had a gap) or far behind (the stamps went back): it then
// starts at that frame's stamp, and once the next frame is found, it moves on
// so far that the chunks found between the two reach that frame, so that
// sound after a gap is placed within a chunk of its time whatever the frame
// rate. One thread at a time.
class CSoundTimeline {
public:
    // Video further on than this from where the sound would follow on is a gap.
    static constexpr int64_t kSlackUs = 20000;
    // Sound further ahead of the video than this starts at the video's stamp.
    static constexpr int64_t kMaxAheadUs = 1500000;

    struct SChunkTime {
        int64_t llStamp;
        bool bAnew; // the chunk does not follow on from the one before
    };

    CSoundTimeline() = default;
    virtual ~CSoundTimeline() = default;

    // A video chunk stamped llTime was found.
    void NoteVideo(int64_t llTime);
    // The time of the next chunk, llLengthUs long: true, or false while no
    // video has been found.
    bool Next(int64_t llLengthUs, SChunkTime* pTime);
    // The chunks after this start a time line of their own.
    void Restart();

private:
    bool m_bVideo = false;
    int64_t m_llVideo = 0;
    bool m_bStamped = false;
    int64_t m_llNextStamp = 0;
    // The chunks since the time line started anew, until the next video:
    // their start and length; then whether the next chunk starts anew.
    bool m_bRunOpen = false;
    int64_t m_llRunStamp = 0;
    int64_t m_llRunLength = 0;
    bool m_bMoved = false;
};
