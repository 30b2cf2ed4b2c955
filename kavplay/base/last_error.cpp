#include "base/last_error.h"

#include "kavplay.h"

namespace {

thread_local int t_nLastError = KV_ERROR_NONE;

} // namespace

int LastError() {
    return t_nLastError;
}

int SetLastError(int nError) {
    t_nLastError = nError;
    return 0;
}

int FailWith(int nError) {
    if (t_nLastError == KV_ERROR_NONE)
        t_nLastError = nError;
    return 0;
}

const char* ErrorText(int nError) {
    switch (nError) {
    case KV_ERROR_NONE:
        return "no error";
    case KV_ERROR_BAD_HANDLE:
        return "not an open handle";
    case KV_ERROR_NOT_PLAYING:
        return "the handle is not playing";
    case KV_ERROR_BAD_ARGUMENT:
        return "an argument is out of range";
    case KV_ERROR_NO_SUCH_FILE:
        return "no such file";
    case KV_ERROR_NOT_READABLE:
        return "the file cannot be read";
    case KV_ERROR_FOLDER:
        return "a folder, not a recording";
    case KV_ERROR_NOT_A_FILE:
        return "not a regular file";
    case KV_ERROR_NOT_A_RECORDING:
        return "not a recording: no stream-0 video where the first is looked for";
    case KV_ERROR_TOO_LARGE:
        return "the file is 2 GiB or larger";
    case KV_ERROR_TOO_SHORT:
        return "too short to hold a first video chunk";
    case KV_ERROR_NO_MEMORY:
        return "out of memory";
    case KV_ERROR_NO_WINDOW:
        return "not a window";
    case KV_ERROR_NO_SOUND_DEVICE:
        return "no audio output";
    case KV_ERROR_OWN_THREAD:
        return "it would wait for the thread it is called on";
    case KV_ERROR_WAS_PLAYING:
        return "the handle was playing; that playback is stopped";
    case KV_ERROR_NO_THREAD:
        return "a thread of the player could not start";
    case KV_ERROR_SOUND_ON:
        return "the sound is on already";
    case KV_ERROR_SOUND_OFF:
        return "the sound is off";
    case KV_ERROR_NO_EARLIER_PICTURE:
        return "no picture before the one on screen";
    case KV_ERROR_NOT_WRITTEN:
        return "the snapshot could not be written";
    case KV_ERROR_IN_GROUP:
        return "the handle plays in a group; the group's calls move it";
    case KV_ERROR_BAD_GROUP:
        return "not a group";
    case KV_ERROR_OTHER_GROUP:
        return "the handle is in another group";
    }
    return "unknown reason";
}
