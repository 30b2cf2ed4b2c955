/* kavplay: playback of H.264 recordings into a window of the caller's.
 *
 * Open a recording with KV_H264_OpenFile and pass the handle it returns to
 * every other call; close it with KV_H264_CloseFile. Functions marked
 * "playing" need a successful KV_H264_Play and answer 0 otherwise. Every
 * function answers 0 for a null handle. Call them all from one thread. */
#ifndef KAVPLAY_H
#define KAVPLAY_H

#include <stdint.h>

#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define KV_CALL __stdcall
#else
#define KV_CALL
#endif

#if defined(KAVPLAY_BUILD)
#define KV_API __attribute__((visibility("default")))
#else
#define KV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One open recording; 0 means none. */
typedef struct KV_PlayHandle* KV_HANDLE;

/* An X11 window id (Window), e.g. QWidget::winId() of a native widget; 0 means none. */
typedef unsigned long KV_WINDOW;

/* Name of the X atom that is the message_type of the end-of-file ClientMessage.
 * The event is sent to the window given to KV_H264_SetFileEndMsg with
 * format 32, data.l[0] = the message number, data.l[1] = data.l[2] = 0:
 *
 *   Atom kv = XInternAtom(dpy, KV_END_MESSAGE_ATOM, False);
 *   if (ev.type == ClientMessage && ev.xclient.message_type == kv &&
 *       ev.xclient.data.l[0] == myMessage) ...  */
#define KV_END_MESSAGE_ATOM "KAVPLAY_MESSAGE"

/* Called on the library's render thread for every frame taken for decoding:
 * the user value and the frame's time stamp in whole seconds. Must not stop or
 * close its own handle. The result is not used. */
typedef int(KV_CALL* FrameInfoCallback)(int nUser, int nSeconds);

/* Called on the render thread for every picture shown: width x shown height in
 * pixels, and the picture as packed UYVY (rows of 2 x width bytes, top row
 * first), valid during the call only. Must not stop or close its own handle. */
typedef int(KV_CALL* FrameYUVDataCallback)(int nPixels, unsigned char* pPicture);

/* Opens and indexes a recording. Returns its handle, or 0 when the file cannot
 * be read, holds no stream-0 video, or is 2 GiB or larger. */
KV_API KV_HANDLE KV_CALL KV_H264_OpenFile(const char* pszPath);

/* Stops playback, closes the file and frees the handle: 1, 0 for a bad handle. */
KV_API int KV_CALL KV_H264_CloseFile(KV_HANDLE hPlay);

/* Frees the handle (stopping playback and closing the file): 1, 0 for null. */
KV_API int KV_CALL KV_H264_CloseDecoder(KV_HANDLE hPlay);

/* Starts playback into the window: 1 started, 0 failed. Playing already: the
 * running playback is stopped and 0 returned. */
KV_API int KV_CALL KV_H264_Play(KV_HANDLE hPlay, KV_WINDOW hWnd);

/* Ends playback; the read position is kept for a later KV_H264_Play. Always 0. */
KV_API int KV_CALL KV_H264_Stop(KV_HANDLE hPlay);

/* Nonzero pauses, 0 resumes; also leaves frame-step mode at normal speed. 1. */
KV_API int KV_CALL KV_H264_Pause(KV_HANDLE hPlay, int bPause);

/* Speed step -4 (slowest) .. 0 (normal) .. 4 (fastest): 1, or 0 outside that range.
 * Steps above 0 show 1 + step pictures per frame interval; steps below 0 read
 * the file 2, 4, 6 or 8 times more slowly. */
KV_API int KV_CALL KV_H264_SetPlayRate(KV_HANDLE hPlay, int nRate);

/* Pauses and steps: 0 forward, nonzero back to the previous key frame.
 * Playing: 1, otherwise 0. */
KV_API int KV_CALL KV_H264_OneByOne(KV_HANDLE hPlay, int bBackward);

/* Pauses and shows exactly the picture before the one on screen, with its
 * frame-time and picture callbacks, the played time following it: 1; 0 when
 * the one on screen is the recording's first picture, when not playing (or no
 * picture has been shown yet) and for a null handle. The pictures of the
 * key-frame group decoded for it are kept (at most 64 MiB per handle, the
 * least recently used dropped), so that further steps back within the group
 * are immediate and a step into the group before decodes only that group. A
 * forward step (KV_H264_OneByOne with 0) after it goes on with the picture
 * after the one shown; KV_H264_Pause(h, 0) plays on from the start of the
 * shown picture's group. Play, a seek and Stop drop the kept pictures. Must
 * not be called from a callback. */
KV_API int KV_CALL KV_H264_PrevFrame(KV_HANDLE hPlay);

/* Moves to that share (0.0 to 100.0) of the file: 1, or 0 outside the range. */
KV_API int KV_CALL KV_H264_SetPlayPos(KV_HANDLE hPlay, float fPercent);

/* The byte offset up to which the file has been read (not a percentage). */
KV_API int KV_CALL KV_H264_GetPlayPos(KV_HANDLE hPlay);

/* Where the end-of-file message goes (see KV_END_MESSAGE_ATOM); window 0: none. 1. */
KV_API int KV_CALL KV_H264_SetFileEndMsg(KV_HANDLE hPlay, KV_WINDOW hWnd, uint32_t uMsg);

/* Length of the recording in whole seconds. */
KV_API int KV_CALL KV_H264_GetFileTime(KV_HANDLE hPlay);

/* Seconds from the first frame to the current one. */
KV_API int KV_CALL KV_H264_GetPlayedTime(KV_HANDLE hPlay);

/* Playing: turns sound on: 1, 0 when already on or no sound device. */
KV_API int KV_CALL KV_H264_OpenSound(KV_HANDLE hPlay);

/* Playing: turns sound off: 1, 0 when it was not on. */
KV_API int KV_CALL KV_H264_CloseSound(KV_HANDLE hPlay);

/* Playing: the sound volume as the sound library reports it; 0 otherwise. */
KV_API int KV_CALL KV_H264_GetVolume(KV_HANDLE hPlay);

/* Does nothing; always 0. */
KV_API int KV_CALL KV_H264_SetVolume(KV_HANDLE hPlay, int nVolume);

/* Playing: shows (bShow nonzero) or clears a line of text over the picture;
 * text of at most 16 bytes (a GB2312 character counts 2), position 0 to 3 for
 * the corner. 1 while playing even when the text is refused, else 0. */
KV_API int KV_CALL KV_H264_SetOsdInfo(KV_HANDLE hPlay, int bShow, const char* pszText,
                                      int nPosition);

/* Playing: registers the frame-time callback with a user value: 1, else 0. */
KV_API int KV_CALL KV_H264_SetCallBackFrameInfo(KV_HANDLE hPlay, int nUser, FrameInfoCallback pfn);

/* Playing: registers the decoded-picture callback: 1, else 0. The user value
 * replaces that of KV_H264_SetCallBackFrameInfo (one slot serves both). */
KV_API int KV_CALL KV_H264_SetCallBackFrameYUVData(KV_HANDLE hPlay, int nUser,
                                                   FrameYUVDataCallback pfn);

/* Playing: the next picture shown is saved as a BMP file in
 * FOLDER/YYYYMMDDhhmm/N.bmp (folder at most 99 characters; null withdraws a
 * pending request). 1 means requested, not written. */
KV_API int KV_CALL KV_H264_CaptureImage(KV_HANDLE hPlay, const char* pszFolder);

#ifdef __cplusplus
}
#endif

#endif
