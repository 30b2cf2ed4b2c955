#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

// FFmpeg's text for one of its error codes; AVERROR(errno) gives the
// system's text for errno ("No space left on device").
inline std::string AvError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, text, sizeof text);
    return text;
}
