#pragma once

#include "temp_output.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

// Writes a recording under a temporary name in the output's folder and gives
// it the output's name only when everything is written, so that no reader
// ever sees a half-written file under that name; the path "-" is standard
// output, written as the records come. An existing file of that name is
// replaced only when bReplace is set. Video and audio records are merged in
// time order.
class CRecordingOutput {
public:
    CRecordingOutput(std::string path, bool bReplace)
        : m_Temp(std::move(path)), m_bReplace(bReplace) {}
    CRecordingOutput(const CRecordingOutput&) = delete;
    CRecordingOutput& operator=(const CRecordingOutput&) = delete;
    ~CRecordingOutput();

    // Creates the temporary file; false with the reason in Error().
    bool Open();
    // A video frame: a key-frame marker (key frames only) and its chunk,
    // stamped llTime or later: stamps rise by at least 1 us from frame to
    // frame, and move on past any whose bytes the player's tag search would
    // take for a tag, taking the time line with them. False with the reason
    // in Error() when no later stamp is left. LastVideoTime() is the stamp
    // written.
    bool PutVideo(const std::vector<uint8_t>& unit, int64_t llTime, bool bKey, int nStream);
    // A 160-byte A-law chunk starting at llTime, moved on with the frames.
    bool PutAudio(const uint8_t* pBody, int nSize, int64_t llTime);
    // No more records of that kind will come.
    void EndVideo();
    void EndAudio();
    // Writes what is queued, closes and renames; false with the reason in Error().
    bool Commit();

    const std::string& Error() const { return m_Error; }
    int64_t LastVideoTime() const { return m_llLastVideoTime; }

private:
    struct SRecord {
        int64_t llTime;
        std::vector<uint8_t> bytes;
    };

    bool Drain();
    bool Write(const SRecord& record);
    bool Fail(const std::string& error);

    bool ToStdout() const { return m_Temp.Path() == "-"; }

    CTempOutput m_Temp; // removes the temporary file unless Commit succeeded
    bool m_bReplace;
    std::FILE* m_pFile = nullptr;
    std::deque<SRecord> m_Video;
    std::deque<SRecord> m_Audio;
    bool m_bVideoEnded = false;
    bool m_bAudioEnded = false;
    bool m_bAnyVideo = false;
    int64_t m_llLastVideoTime = 0;
    int64_t m_llShift = 0; // how far moved stamps have moved the time line on
    std::string m_Error;
};
