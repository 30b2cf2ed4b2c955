#pragma once

#include "media_muxer.h"
#include "recording_output.h"
#include "stream/chunk_visitor.h"

#include <string>

// Rewrites a recording read with the playback scanner: every frame and its
// key-frame marker, every sound chunk's body as it is (unless the sound is
// left out), on kavmux's time line and in the stream the options name, from
// the first key frame at --from on up to --to.
// False with the reason in *pError.
bool CopyRecording(CByteSource& input, const SMuxOptions& options, CRecordingOutput& output,
                   std::string* pError);
