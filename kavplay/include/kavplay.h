/* kavplay: playback of H.264 recordings into a window of the caller's.
 * The comments below are the library's reference (./kav docs, kavplay(3)). */
#ifndef KAVPLAY_H
#define KAVPLAY_H

#include <stdint.h>

/** \defgroup kavplay kavplay
 * \brief Playback of H.264 recordings into an X11 window.
 *
 * Open a recording with KV_H264_OpenFile() and pass the handle it returns to
 * every other call; start it with KV_H264_Play() into a window of the
 * caller's and close it with KV_H264_CloseFile(). Calls marked "playing"
 * need a successful KV_H264_Play() not yet followed by KV_H264_Stop() and
 * answer 0 otherwise. Every call answers 0 for a null handle, a closed one
 * or any other value that is no open handle, and does nothing then.
 *
 * \par Errors
 * A call tells failure by its result; KV_H264_GetLastError() then tells why,
 * as a KV_ERROR_ code of the calling thread, and KV_H264_GetErrorText() puts
 * it in words. Every call that takes a handle or can fail sets that code:
 * KV_ERROR_NONE when it succeeds, the reason when it fails (so a getter's 0
 * can be told from a bad handle's). The library prints nothing on standard
 * output or error; what went wrong inside can be followed through
 * KV_H264_SetLogCallback().
 *
 * \par Handles
 * A handle is checked against the handles open now: a closed one, one closed
 * twice or a value that was never a handle gets the call's failure value and
 * KV_ERROR_BAD_HANDLE, from any thread, without being used. Handle values are
 * never handed out again. A handle must not be closed while another thread is
 * in a call on it: that call may then use what the close frees.
 *
 * \par Threads
 * The calls on one handle are made from one thread of the caller's at a time
 * (the library takes no lock of its own for them); different handles may be
 * opened, used and closed from different threads at once. The controls of a
 * playing handle, KV_H264_SetPlayPos(), KV_H264_OneByOne(),
 * KV_H264_PrevFrame(), KV_H264_SetPlayRate(), KV_H264_Pause(),
 * KV_H264_CaptureImage(), KV_H264_GetPlayedTime() and KV_H264_GetPlayPos(),
 * may also be made from several threads at once. The library runs two
 * threads of its own per playing handle: a reader thread, which sends the
 * end-of-file message, and a render thread, which calls the frame callbacks.
 * Where the X server offers GLX, up to two more threads, started as pictures
 * are drawn through GL and kept until the process ends, draw the GL pictures
 * of every handle, each on a connection of its own.
 * A call made on one of a handle's own threads (from its frame callbacks)
 * that would wait for that thread returns its failure value with
 * KV_ERROR_OWN_THREAD and changes nothing; see KV_FrameInfoCallback.
 *
 * \par Names
 * Every name of the header starts with KV_ or KAVPLAY_. The unprefixed
 * callback type names of earlier versions (FrameInfoCallback,
 * FrameYUVDataCallback) are still defined unless the caller defines
 * KAVPLAY_NO_LEGACY_NAMES before including kavplay.h, which compiles alone
 * as C89 to C23 and C++98 to C++20.
 *
 * \par Building
 * \code
 *   cc player.c $(pkg-config --cflags --libs kavplay x11)
 *   find_package(kavplay 1)  ->  target_link_libraries(player kavplay::kavplay)
 * \endcode
 * @{ */

/** \name Version
 * The version of this header; KV_H264_GetVersion() tells the version of the
 * library loaded at run time. The build checks that these equal the project's
 * version.
 * @{ */
#define KAVPLAY_VERSION_MAJOR 1 /**< changes when callers must be changed */
#define KAVPLAY_VERSION_MINOR 2 /**< changes when calls are added */
#define KAVPLAY_VERSION_PATCH 0 /**< changes with fixes */
#define KAVPLAY_VERSION_TWEAK 0 /**< changes with packaging and builds */
/** Makes one integer of a version, which compares as versions do; it also
 * works in \#if. Each part is 0 to 255. */
#define KAVPLAY_VERSION_MAKE(major, minor, patch, tweak)                                           \
    ((major)*16777216UL + (minor)*65536UL + (patch)*256UL + (tweak)*1UL)
/** This header's version as one integer. */
#define KAVPLAY_VERSION_INT                                                                        \
    KAVPLAY_VERSION_MAKE(KAVPLAY_VERSION_MAJOR, KAVPLAY_VERSION_MINOR, KAVPLAY_VERSION_PATCH,      \
                         KAVPLAY_VERSION_TWEAK)
/** True when this header is version major.minor.patch or later. */
#define KAVPLAY_VERSION_ATLEAST(major, minor, patch)                                               \
    (KAVPLAY_VERSION_INT >= KAVPLAY_VERSION_MAKE(major, minor, patch, 0))
/** @} */

#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define KV_CALL __stdcall
#else
/** The calling convention of every call and callback: stdcall on 32-bit Windows. */
#define KV_CALL
#endif

#if defined(KAVPLAY_BUILD)
#define KV_API __attribute__((visibility("default")))
#else
/** Marks the calls that the library exports. */
#define KV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One open recording; 0 means none. */
typedef struct KV_PlayHandle* KV_HANDLE;

/** An X11 window id (Window), e.g. QWidget::winId() of a native widget; 0 means none. */
typedef unsigned long KV_WINDOW;

/** Name of the X atom that is the message_type of the end-of-file ClientMessage.
 * The event is sent to the window given to KV_H264_SetFileEndMsg() with
 * format 32, data.l[0] = the message number, data.l[1] = data.l[2] = 0:
 * \code
 *   Atom kv = XInternAtom(dpy, KV_END_MESSAGE_ATOM, False);
 *   if (ev.type == ClientMessage && ev.xclient.message_type == kv &&
 *       ev.xclient.data.l[0] == myMessage) ...
 * \endcode */
#define KV_END_MESSAGE_ATOM "KAVPLAY_MESSAGE"

/** Called on the library's render thread for every frame taken for decoding.
 * \param nUser the user value given at registration (the last one given to
 *        either callback registration)
 * \param nSeconds the frame's time stamp in whole seconds
 * \return not used
 *
 * \par Calls from a callback
 * Both frame callbacks run on the handle's render thread, and the calls that
 * would wait for that thread or for the handle's reader thread cannot be
 * made there: on its own handle, KV_H264_Stop(), KV_H264_Play(),
 * KV_H264_CloseFile(), KV_H264_CloseDecoder(), KV_H264_SetPlayPos(),
 * KV_H264_OneByOne() and KV_H264_PrevFrame() return 0 at once and change
 * nothing (playback goes on; stop or close from another thread, e.g. after
 * a message to the caller's own loop). KV_H264_CaptureImage() never waits
 * there: also while paused it asks for the next picture presented, which is
 * the picture a picture callback was given (but for a playback's first), or
 * the one a frame-time callback announced when it decodes. Every other call
 * works as on the caller's thread; other handles may be used freely (open,
 * play, stop, close). */
typedef int(KV_CALL* KV_FrameInfoCallback)(int nUser, int nSeconds);

/** Called on the render thread for every picture shown.
 * \param nPixels width x shown height in pixels
 * \param pPicture the picture as packed UYVY (rows of 2 x width bytes, top row
 *        first), valid during the call only
 * \return not used
 * The calls it may make on its own handle are those of KV_FrameInfoCallback. */
typedef int(KV_CALL* KV_FrameYUVDataCallback)(int nPixels, unsigned char* pPicture);

#ifndef KAVPLAY_NO_LEGACY_NAMES
/** Earlier name of KV_FrameInfoCallback. */
typedef KV_FrameInfoCallback FrameInfoCallback;
/** Earlier name of KV_FrameYUVDataCallback. */
typedef KV_FrameYUVDataCallback FrameYUVDataCallback;
#endif

/** \name Reasons of failure
 * What KV_H264_GetLastError() returns: why the calling thread's last call
 * failed. The numbers stay; later versions may add more.
 * @{ */
#define KV_ERROR_NONE 0                /**< the last call succeeded */
#define KV_ERROR_BAD_HANDLE 1          /**< null, closed, or never a handle */
#define KV_ERROR_NOT_PLAYING 2         /**< the call needs playing */
#define KV_ERROR_BAD_ARGUMENT 3        /**< an argument outside what the call takes */
#define KV_ERROR_NO_SUCH_FILE 4        /**< no file of that name */
#define KV_ERROR_NOT_READABLE 5        /**< the file cannot be opened or read */
#define KV_ERROR_FOLDER 6              /**< the name is a folder */
#define KV_ERROR_NOT_A_FILE 7          /**< neither a regular file nor a block device */
#define KV_ERROR_NOT_A_RECORDING 8     /**< no stream-0 video where the first is looked for */
#define KV_ERROR_TOO_LARGE 9           /**< not given: recordings of any size open */
#define KV_ERROR_TOO_SHORT 10          /**< shorter than the first block searched */
#define KV_ERROR_NO_MEMORY 11          /**< memory ran out */
#define KV_ERROR_NO_WINDOW 12          /**< the window id is not a window */
#define KV_ERROR_NO_SOUND_DEVICE 13    /**< no audio output could be opened */
#define KV_ERROR_OWN_THREAD 14         /**< it would wait for the thread it is called on */
#define KV_ERROR_WAS_PLAYING 15        /**< Play on a playing handle, which stopped it */
#define KV_ERROR_NO_THREAD 16          /**< a thread of the library could not start */
#define KV_ERROR_SOUND_ON 17           /**< the sound is on already */
#define KV_ERROR_SOUND_OFF 18          /**< the sound is off */
#define KV_ERROR_NO_EARLIER_PICTURE 19 /**< no picture shown, or the first one is */
#define KV_ERROR_NOT_WRITTEN 20        /**< the snapshot file could not be written */
#define KV_ERROR_IN_GROUP 21           /**< the handle plays in a group, which does that */
#define KV_ERROR_BAD_GROUP 22          /**< null, destroyed, or never a group */
#define KV_ERROR_OTHER_GROUP 23        /**< the handle is in another group already */
/** @} */

/** \name Opening and closing
 * @{ */

/** Opens and indexes a recording.
 * \param pszPath the file's name, as fopen() takes it
 * \return the handle, or 0 when the file cannot be read, holds no stream-0
 *         video from its start, or memory runs out; nothing stays open
 *         then. A recording may have any size (offsets are 64-bit).
 *         Reasons: KV_ERROR_NO_SUCH_FILE,
 *         KV_ERROR_NOT_READABLE, KV_ERROR_FOLDER, KV_ERROR_NOT_A_FILE,
 *         KV_ERROR_NOT_A_RECORDING, KV_ERROR_TOO_SHORT,
 *         KV_ERROR_NO_MEMORY, KV_ERROR_BAD_ARGUMENT (a null path)
 * \par Thread: any thread of the caller's. */
KV_API KV_HANDLE KV_CALL KV_H264_OpenFile(const char* pszPath);

/** Stops playback, closes the file and frees the handle, in that order: the
 * reader thread has ended before the file is closed, and no callback or
 * message comes after the call returns (except messages already sent).
 * \param hPlay the handle; it must not be used again (it is then refused)
 * \return 1; 0 for a handle that is not open (KV_ERROR_BAD_HANDLE), as on
 *         a second close, and from a callback of the handle
 *         (KV_ERROR_OWN_THREAD; the handle then stays open and playing)
 * \par Thread: the handle's thread, and no other thread may be in a call on
 *      the handle meanwhile.
 * \see KV_H264_CloseDecoder(), which does the same. */
KV_API int KV_CALL KV_H264_CloseFile(KV_HANDLE hPlay);

/** The same as KV_H264_CloseFile(), under the name of the older interface:
 * stops playback, closes the file and frees the handle.
 * \param hPlay the handle; it must not be used again (it is then refused)
 * \return 1; 0 for a handle that is not open (KV_ERROR_BAD_HANDLE) and from
 *         a callback of the handle (KV_ERROR_OWN_THREAD; it stays open)
 * \par Thread: as KV_H264_CloseFile(). */
KV_API int KV_CALL KV_H264_CloseDecoder(KV_HANDLE hPlay);

/** @} */

/** \name Playback
 * @{ */

/** Starts playback into a window, from the file's current read position,
 * with a fresh engine: callbacks, sound, on-screen text and a snapshot
 * request must be set again after each Play.
 * \param hPlay the handle
 * \param hWnd the X11 window that the pictures are drawn into; 0 plays
 *        without one (the callbacks and the end message still come). A
 *        window destroyed while playing leaves playback running unseen.
 * \return 1 started; 0 when hWnd is not a window of the X server
 *         (KV_ERROR_NO_WINDOW; nothing changes), when the engine or the
 *         reader thread cannot start (KV_ERROR_NO_MEMORY,
 *         KV_ERROR_NO_THREAD; the handle is then as before), or when the
 *         handle was playing already (KV_ERROR_WAS_PLAYING: that playback
 *         is stopped and 0 returned; from a callback of the handle it goes
 *         on, KV_ERROR_OWN_THREAD); KV_ERROR_BAD_HANDLE
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_Play(KV_HANDLE hPlay, KV_WINDOW hWnd);

/** Ends playback: both library threads have ended when it returns. The read
 * position, the pause flag, frame-step mode and the rate are kept for a
 * later KV_H264_Play().
 * \param hPlay the handle
 * \return 0 in every case; the reason is KV_ERROR_NONE, KV_ERROR_OWN_THREAD
 *         from a callback of the handle (nothing stops), or
 *         KV_ERROR_BAD_HANDLE for a handle that is not open
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_Stop(KV_HANDLE hPlay);

/** Pauses or resumes; also leaves frame-step mode.
 * \param hPlay the handle
 * \param bPause nonzero pauses, 0 resumes
 * \return 1; 0 for a handle that is not open (KV_ERROR_BAD_HANDLE) and for
 *         a member of a group (KV_ERROR_IN_GROUP; see KV_H264_GroupPause())
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_Pause(KV_HANDLE hPlay, int bPause);

/** Sets the speed step of this handle (other handles keep theirs).
 * Steps above 0 show 1 + step pictures per frame interval (2 to 5 times);
 * steps below 0 show 1/2, 1/4, 1/6 or 1/8 of the pictures a second.
 * \param hPlay the handle
 * \param nRate -4 (slowest) .. 0 (normal) .. 4 (fastest)
 * \return 1; 0 outside -4..4 (KV_ERROR_BAD_ARGUMENT; the rate is kept),
 *         for a member of a group (KV_ERROR_IN_GROUP; see
 *         KV_H264_GroupSetRate()) and for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetPlayRate(KV_HANDLE hPlay, int nRate);

/** Playing: pauses and steps one picture.
 * \param hPlay the handle
 * \param bBackward 0 shows the next picture; nonzero shows the key frame
 *        before the one on screen
 * \return 1; 0 when not playing (KV_ERROR_NOT_PLAYING), from a callback of
 *         the handle (KV_ERROR_OWN_THREAD; nothing changes), for a member of
 *         a group (KV_ERROR_IN_GROUP; see KV_H264_GroupStep()) and for a
 *         handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_OneByOne(KV_HANDLE hPlay, int bBackward);

/** Playing: pauses and shows exactly the picture before the one on screen,
 * with its frame-time and picture callbacks, the played time following it.
 * The pictures of the key-frame group decoded for it are kept (at most 96 MiB
 * per handle, those the steps back have passed dropped first), so that
 * further steps back within the group are immediate and a step into the
 * group before decodes only that group; two threads of the handle decode
 * ahead the pictures the next steps back want, until a forward step or
 * KV_H264_Pause(h, 0). A forward step (KV_H264_OneByOne() with 0) after it goes on
 * with the picture after the one shown; KV_H264_Pause(h, 0) plays on from the
 * start of the shown picture's group. Play, a seek and Stop drop the kept
 * pictures.
 * \param hPlay the handle
 * \return 1; 0 when the picture on screen is the recording's first or no
 *         picture has been shown yet (KV_ERROR_NO_EARLIER_PICTURE), when not
 *         playing (KV_ERROR_NOT_PLAYING), from a callback of the handle
 *         (KV_ERROR_OWN_THREAD; nothing changes), for a member of a group
 *         (KV_ERROR_IN_GROUP; see KV_H264_GroupStep()) and for a handle that
 *         is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_PrevFrame(KV_HANDLE hPlay);

/** Moves the read position to a share of the file. Reading goes on from the
 * key frame at or before the video chunk it lands on, on a decoder started
 * afresh: that key frame is the first picture shown (paused too, at once, as
 * a step shows one); after a recovery point that is no IDR picture, the
 * first picture whose refresh is complete. The played time is that of the
 * chunk landed on; playing, it then follows the pictures shown from the key
 * frame on.
 * \param hPlay the handle
 * \param fPercent 0.0 (the start) to 100.0 (the end)
 * \return 1; 0 outside 0..100 (KV_ERROR_BAD_ARGUMENT; nothing moves), from a
 *         callback of the handle (KV_ERROR_OWN_THREAD; nothing moves), for a
 *         member of a group (KV_ERROR_IN_GROUP; see KV_H264_GroupSeek()) and
 *         for a handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetPlayPos(KV_HANDLE hPlay, float fPercent);

/** Playing: goes on from a byte offset of the file, such as a key-frame
 * marker's that a catalog of recordings gives for a wall-clock time: as
 * KV_H264_SetPlayPos() does, from the first video chunk at or after the
 * offset, exactly (no share of the file rounds it).
 * \param hPlay the handle
 * \param llOffset 0 to the file's size less one
 * \return 1; 0 for an offset outside the file (KV_ERROR_BAD_ARGUMENT;
 *         nothing moves), when not playing (KV_ERROR_NOT_PLAYING), from a
 *         callback of the handle (KV_ERROR_OWN_THREAD), for a member of a
 *         group (KV_ERROR_IN_GROUP) and for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetPlayOffset(KV_HANDLE hPlay, int64_t llOffset);

/** The byte offset in the file up to which the reader has read; a byte
 * count, not the percentage that KV_H264_SetPlayPos() takes.
 * \param hPlay the handle
 * \return the offset, up to 2147483647 (INT_MAX): in a recording of 2 GiB
 *         or more every offset from there on gives 2147483647, held there and
 *         never wrapped (KV_H264_GetPlayedTime() tells how far playback is in
 *         a file of any size); 0 for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE, else KV_ERROR_NONE)
 * \par Thread: any thread of the caller's. */
KV_API int KV_CALL KV_H264_GetPlayPos(KV_HANDLE hPlay);

/** Sets where the end-of-file message goes (see KV_END_MESSAGE_ATOM). The
 * message is sent from the reader thread, on each paced pass once every
 * byte has been read and every picture shown, until playback stops.
 * \param hPlay the handle
 * \param hWnd the window that gets the message; 0: none is sent
 * \param uMsg the message number, in data.l[0]
 * \return 1; 0 for a handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetFileEndMsg(KV_HANDLE hPlay, KV_WINDOW hWnd, uint32_t uMsg);

/** Sets the recording to play on with when this handle's recording ends, as
 * a recorder's next file of the same camera: it is opened and indexed now,
 * so that its first picture follows this one's last at their stamps' pace
 * (a gap of more than 1.5 s between them is played as 1 s, as within a
 * recording). When the reader reaches the end, the handle goes on with it:
 * from then on KV_H264_GetFileTime(), KV_H264_GetPlayPos() and
 * KV_H264_SetPlayPos() are the next recording's, KV_H264_GetFileName()
 * names it, and no end-of-file message is sent for the first;
 * KV_H264_GetPlayedTime() counts from the first recording's first stamp
 * until a picture of the next one shows, then from the next one's. One recording waits at a time; a second call replaces it and
 * a null path forgets it.
 * \param hPlay the handle
 * \param pszPath the next recording, or null
 * \param llStartOffset where reading it starts: 0 at its first chunk, else
 *        the offset of a key-frame marker (such as a catalog gives), for a
 *        next recording that holds some of the same minutes
 * \return 1; 0 when the file is refused (the reason as KV_H264_OpenFile()
 *         gives it; the recording that waited, if any, still waits) and for a
 *         handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetNextFile(KV_HANDLE hPlay, const char* pszPath, int64_t llStartOffset);

/** The path of the recording the handle plays now: the one it was opened
 * with, or the one KV_H264_SetNextFile() made it go on to.
 * \param hPlay the handle
 * \param pszPath where the path goes, cut to nSize - 1 bytes and ended by a
 *        NUL; may be null when nSize is 0
 * \param nSize the bytes at pszPath
 * \return the path's whole length in bytes (larger than nSize - 1 when it was
 *         cut); 0 for a handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: any thread of the caller's. */
KV_API int KV_CALL KV_H264_GetFileName(KV_HANDLE hPlay, char* pszPath, int nSize);

/** The time stamp of the current picture as the recorder wrote it:
 * microseconds of wall-clock time since 1970 (before the first picture, the
 * recording's first stamp).
 * \param hPlay the handle
 * \param pllStamp where the stamp goes
 * \return 1; 0 for a null pllStamp (KV_ERROR_BAD_ARGUMENT) and for a handle
 *         that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: any thread of the caller's. */
KV_API int KV_CALL KV_H264_GetPlayedStamp(KV_HANDLE hPlay, int64_t* pllStamp);

/** The length of the recording, from its first to its last video frame.
 * \param hPlay the handle
 * \return whole seconds; 0 for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE, else KV_ERROR_NONE)
 * \par Thread: any thread of the caller's. */
KV_API int KV_CALL KV_H264_GetFileTime(KV_HANDLE hPlay);

/** The time from the recording's first frame to the current one.
 * \param hPlay the handle
 * \return whole seconds (0 right after opening); 0 for a handle that is
 *         not open (KV_ERROR_BAD_HANDLE, else KV_ERROR_NONE)
 * \par Thread: any thread of the caller's. */
KV_API int KV_CALL KV_H264_GetPlayedTime(KV_HANDLE hPlay);

/** @} */

/** \name Sound
 * @{ */

/** Playing: turns sound on, through the default audio output. While it is
 * on, the pictures keep the pace of the output's own clock (a card's runs a
 * little off the wall clock), and each piece of sound is played with the
 * picture of its time, also after a gap in a recording's sound.
 * \param hPlay the handle
 * \return 1; 0 when it is on already (KV_ERROR_SOUND_ON), when there is no
 *         audio output (KV_ERROR_NO_SOUND_DEVICE), when not playing
 *         (KV_ERROR_NOT_PLAYING) and for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_OpenSound(KV_HANDLE hPlay);

/** Playing: turns sound off.
 * \param hPlay the handle
 * \return 1; 0 when it was not on (KV_ERROR_SOUND_OFF), when not playing
 *         (KV_ERROR_NOT_PLAYING) and for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_CloseSound(KV_HANDLE hPlay);

/** Playing: the level of the sound played last, the peak magnitude of the
 * samples of the output's latest period (about 32 ms).
 * \param hPlay the handle
 * \return 0 (silence) to 100 (full scale); 0 when sound is off
 *         (KV_ERROR_SOUND_OFF), when not playing (KV_ERROR_NOT_PLAYING) and
 *         for a handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: any thread of the caller's. */
KV_API int KV_CALL KV_H264_GetVolume(KV_HANDLE hPlay);

/** Does nothing: the sound plays at its own level.
 * \param hPlay the handle
 * \param nVolume not used
 * \return 0 in every case; the reason is KV_ERROR_NONE, or
 *         KV_ERROR_BAD_HANDLE for a handle that is not open
 * \par Thread: any thread. */
KV_API int KV_CALL KV_H264_SetVolume(KV_HANDLE hPlay, int nVolume);

/** @} */

/** \name Pictures
 * @{ */

/** Playing: shows or clears a line of text over the picture.
 * \param hPlay the handle
 * \param bShow nonzero shows pszText, 0 clears the text
 * \param pszText at most 16 bytes, a GB2312 character counting 2
 * \param nPosition the corner, 0 to 3
 * \return 1 while playing, also when the text or position is refused (the
 *         old text then stays); 0 when not playing (KV_ERROR_NOT_PLAYING)
 *         and for a handle that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetOsdInfo(KV_HANDLE hPlay, int bShow, const char* pszText,
                                      int nPosition);

/** Playing: registers the frame-time callback with a user value. One user
 * slot serves both callbacks: the registration made last sets it.
 * \param hPlay the handle
 * \param nUser the value handed to the callback
 * \param pfn the callback, on the render thread; null: none
 * \return 1; 0 when not playing (KV_ERROR_NOT_PLAYING) and for a handle
 *         that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetCallBackFrameInfo(KV_HANDLE hPlay, int nUser,
                                                KV_FrameInfoCallback pfn);

/** Playing: registers the decoded-picture callback. The user value replaces
 * that of KV_H264_SetCallBackFrameInfo() (one slot serves both).
 * \param hPlay the handle
 * \param nUser the user value
 * \param pfn the callback, on the render thread; null: none
 * \return 1; 0 when not playing (KV_ERROR_NOT_PLAYING) and for a handle
 *         that is not open (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_SetCallBackFrameYUVData(KV_HANDLE hPlay, int nUser,
                                                   KV_FrameYUVDataCallback pfn);

/** Playing: saves a picture as a 24-bit BMP file in
 * FOLDER/YYYYMMDDhhmm/N.bmp (an existing file is never replaced). While
 * playing it is the next picture shown, written later by the render thread;
 * while paused it is the picture on screen, written at once.
 * \param hPlay the handle
 * \param pszFolder the folder, 1 to 99 characters; null withdraws a
 *        pending request
 * \return 1 requested (while paused: written, except from a callback of the
 *         handle, where it is a request as while playing); 0 for an empty or
 *         a longer folder (KV_ERROR_BAD_ARGUMENT), when the paused picture
 *         could not be written (KV_ERROR_NOT_WRITTEN), when not playing
 *         (KV_ERROR_NOT_PLAYING) and for a handle that is not open
 *         (KV_ERROR_BAD_HANDLE)
 * \par Thread: the handle's thread. */
KV_API int KV_CALL KV_H264_CaptureImage(KV_HANDLE hPlay, const char* pszFolder);

/** @} */

/** \name Playing in step
 * A group of handles plays on one clock: each member shows the picture whose
 * time stamp (wall-clock microseconds) is due at the group's time, so that
 * channels recorded at the same moment are shown together. The group's time
 * runs, pauses, changes speed, steps and seeks for all its members at once;
 * a member whose recording starts later waits for the group's time, one
 * with a gap in its stamps holds its last picture through the gap, and one
 * that ends holds its last picture while the others go on. Each member
 * plays into its own window, as KV_H264_Play() started it (a handle may
 * join before it plays), sends its own end message and may go on into a
 * next recording (KV_H264_SetNextFile()), the group's time going on into it.
 *
 * While a handle is in a group, the calls that would move it alone,
 * KV_H264_Pause(), KV_H264_SetPlayRate(), KV_H264_OneByOne(),
 * KV_H264_PrevFrame(), KV_H264_SetPlayPos() and KV_H264_SetPlayOffset(),
 * return 0 with KV_ERROR_IN_GROUP and change nothing: the group's calls do
 * that for all. Closing a handle takes it out of its group.
 *
 * A group is checked as a handle is: a destroyed one, one destroyed twice or
 * a value that was never a group gets the call's failure value and
 * KV_ERROR_BAD_GROUP. Group values are never handed out again.
 *
 * A member keeps the recording it plays now: a seek to a time before it shows
 * that recording's first picture once the time comes (a recording played
 * before it through KV_H264_SetNextFile() is not gone back into). While a
 * member's sound is on (KV_H264_OpenSound()), the group's time keeps the pace
 * of that sound's output, as a handle's pictures alone do, and the sound is
 * played with the member's pictures at the normal rate (at other rates it is
 * played as it is read); where several members' sound is on, the one turned
 * on last sets the pace. Each picture falls due at its own stamp, also in a
 * stream whose pictures are reordered (B-frames) when the recorder stamps
 * them with their presentation times; where it stamps frames in file order,
 * the k-th picture shown falls due at the k-th stamp, as when it plays
 * alone.
 *
 * \par Threads
 * The calls on one group, and the calls on its members' handles, are made
 * from one thread of the caller's at a time, except KV_H264_GroupGetStamp()
 * (any thread). The calls that move members (DestroyGroup, JoinGroup,
 * LeaveGroup, GroupStep, GroupSeek) and KV_H264_GetGroupState() cannot be made
 * from a member's frame callbacks (KV_ERROR_OWN_THREAD).
 * @{ */

/** A group of handles that play in step; 0 means none. */
typedef struct KV_PlayGroup* KV_GROUP;

/* What a member of a group shows, as KV_H264_GetGroupState() tells it. */
#define KV_GROUP_NONE 0    /**< the handle is in no group */
#define KV_GROUP_WAITING 1 /**< the group's time is before its recording: nothing new shown */
#define KV_GROUP_PLAYING 2 /**< it shows the picture due at the group's time */
#define KV_GROUP_GAP 3     /**< the group's time is in a gap of its stamps: its last picture stays */
#define KV_GROUP_ENDED 4   /**< the group's time is after its last picture, which stays */

/** Makes an empty group: paused, at the normal rate (0), its time 0 until a
 * member joins.
 * \return the group, or 0 when memory runs out (KV_ERROR_NO_MEMORY)
 * \par Thread: any thread of the caller's. */
KV_API KV_GROUP KV_CALL KV_H264_CreateGroup(void);

/** Destroys a group: its members leave it, each paused where it is, and go
 * on alone from there.
 * \param hGroup the group; it must not be used again (it is then refused)
 * \return 1; 0 for a group that is not one (KV_ERROR_BAD_GROUP) and from a
 *         member's callback (KV_ERROR_OWN_THREAD; nothing changes)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_DestroyGroup(KV_GROUP hGroup);

/** Puts an open handle, playing or not, into a group. It moves to the
 * group's time at once, paused or playing as the group is, at the group's
 * rate. The first member to join an empty group gives it its time: the
 * stamp of the picture it shows, which with reordered pictures may lie
 * before KV_H264_GetPlayedStamp() (that, where it shows none yet).
 * \param hGroup the group
 * \param hPlay the handle
 * \return 1, also for a member of this group already; 0 for a group that is
 *         not one (KV_ERROR_BAD_GROUP), a handle that is not open
 *         (KV_ERROR_BAD_HANDLE), a handle in another group
 *         (KV_ERROR_OTHER_GROUP), from a member's callback
 *         (KV_ERROR_OWN_THREAD) and when memory runs out
 *         (KV_ERROR_NO_MEMORY); nothing changes then
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_JoinGroup(KV_GROUP hGroup, KV_HANDLE hPlay);

/** Takes a handle out of its group: it stays paused where it is and goes on
 * alone from there, with its own rate (that of the group it left).
 * \param hPlay the handle
 * \return 1; 0 for a handle in no group (KV_ERROR_BAD_ARGUMENT), a handle
 *         that is not open (KV_ERROR_BAD_HANDLE) and from its callback
 *         (KV_ERROR_OWN_THREAD)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_LeaveGroup(KV_HANDLE hPlay);

/** Pauses or runs the group's time, and so all its members.
 * \param hGroup the group
 * \param bPause nonzero pauses, 0 runs
 * \return 1; 0 for a group that is not one (KV_ERROR_BAD_GROUP)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_GroupPause(KV_GROUP hGroup, int bPause);

/** Sets the speed of the group's time, in the steps of KV_H264_SetPlayRate():
 * above 0, 1 + nRate times the wall clock (2 to 5); below 0, 1/2, 1/4, 1/6
 * or 1/8 of it.
 * \param hGroup the group
 * \param nRate -4 (slowest) .. 0 (normal) .. 4 (fastest)
 * \return 1; 0 outside -4..4 (KV_ERROR_BAD_ARGUMENT; the rate is kept) and
 *         for a group that is not one (KV_ERROR_BAD_GROUP)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_GroupSetRate(KV_GROUP hGroup, int nRate);

/** Pauses the group and moves its time to the next (or previous) stamp of a
 * picture of any member; each member then shows its picture at or before
 * that time (back, decoded again from its key frame). Back from a member's
 * key frame, whose picture before it is not known yet, the step goes one
 * frame interval back.
 * \param hGroup the group
 * \param bBackward 0 steps forward, nonzero back
 * \return 1; 0 when no member has a picture after (before) the group's time
 *         (KV_ERROR_NO_EARLIER_PICTURE; the time stays), for a group that
 *         is not one (KV_ERROR_BAD_GROUP) and from a member's callback
 *         (KV_ERROR_OWN_THREAD)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_GroupStep(KV_GROUP hGroup, int bBackward);

/** Moves the group's time to a wall-clock stamp; each member shows its
 * picture at or before it, decoded from the key frame before, and goes on
 * from there paused or playing as the group is.
 * \param hGroup the group
 * \param llStamp microseconds since 1970
 * \return 1; 0 for a group that is not one (KV_ERROR_BAD_GROUP) and from a
 *         member's callback (KV_ERROR_OWN_THREAD)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_GroupSeek(KV_GROUP hGroup, int64_t llStamp);

/** The group's time.
 * \param hGroup the group
 * \param pllStamp where it goes, microseconds since 1970
 * \return 1; 0 for a null pllStamp (KV_ERROR_BAD_ARGUMENT) and for a group
 *         that is not one (KV_ERROR_BAD_GROUP)
 * \par Thread: any thread of the caller's, while the group is not destroyed. */
KV_API int KV_CALL KV_H264_GroupGetStamp(KV_GROUP hGroup, int64_t* pllStamp);

/** The time the members' recordings cover together: from the earliest first
 * stamp to the latest last one of the recordings they play now (a member
 * that went on into a next recording counts that one).
 * \param hGroup the group
 * \param pllFirst where the first stamp goes
 * \param pllLast where the last stamp goes
 * \return 1; 0 for a group without members (KV_ERROR_BAD_ARGUMENT; nothing
 *         is written), a null pointer (KV_ERROR_BAD_ARGUMENT) and for a group
 *         that is not one (KV_ERROR_BAD_GROUP)
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_GroupGetRange(KV_GROUP hGroup, int64_t* pllFirst, int64_t* pllLast);

/** What a handle shows in its group, for a caller that draws a "no
 * recording" state over a waiting or gap member. It is told by the stamps:
 * waiting before the first stamp of the recording played now, ended after
 * its last when no next recording waits, in a gap when the picture on
 * screen lies more than 1.5 s before the group's time.
 * \param hPlay the handle
 * \return KV_GROUP_NONE .. KV_GROUP_ENDED; KV_GROUP_NONE (0) also for a
 *         handle that is not open (KV_ERROR_BAD_HANDLE) and from its
 *         callback (KV_ERROR_OWN_THREAD), else KV_ERROR_NONE
 * \par Thread: the group's thread. */
KV_API int KV_CALL KV_H264_GetGroupState(KV_HANDLE hPlay);

/** @} */

/** \name Library
 * Calls that concern the library as a whole rather than one handle.
 * @{ */

/** The version of the library loaded at run time, as KAVPLAY_VERSION_INT
 * gives it for the header; compare the two to find an older library.
 * \return KAVPLAY_VERSION_MAKE() of the library's version
 * \par Thread: any thread, any time. */
KV_API uint32_t KV_CALL KV_H264_GetVersion(void);

/** Why the calling thread's last call failed.
 * \return a KV_ERROR_ code; KV_ERROR_NONE when that call succeeded (or no
 *         call was made on this thread yet)
 * \par Thread: any thread; each thread has its own. It changes no reason. */
KV_API int KV_CALL KV_H264_GetLastError(void);

/** A reason in words, a short English text ("not an open handle").
 * \param nError a KV_ERROR_ code
 * \return a text that lives as long as the library; "unknown reason" for a
 *         number that is no code
 * \par Thread: any thread, any time. It changes no reason. */
KV_API const char* KV_CALL KV_H264_GetErrorText(int nError);

/** Levels of the library's diagnostics, from the most to the least severe. */
#define KV_LOG_ERROR 1   /**< something failed: a picture, the sound, a file */
#define KV_LOG_WARNING 2 /**< something the player works around */
#define KV_LOG_INFO 3    /**< what the player decided */
#define KV_LOG_DEBUG 4   /**< step by step, many lines per picture */

/** Receives one line of the library's diagnostics.
 * \param pUser the value given to KV_H264_SetLogCallback()
 * \param nLevel KV_LOG_ERROR .. KV_LOG_DEBUG
 * \param pszMessage the text, one line ending in a newline, valid during the
 *        call only
 * It is called on any of the library's threads (the caller's thread inside a
 * call, a reader or a render thread), never by two threads at once. It must
 * not call KV_H264_SetLogCallback() and must not wait for a call on a handle
 * to return; what the library would log in the calls it makes meanwhile is
 * dropped. */
typedef void(KV_CALL* KV_LogCallback)(void* pUser, int nLevel, const char* pszMessage);

/** Sends the library's diagnostics up to a level to a callback of the host's,
 * process-wide (like av_log_set_callback()). Without a callback they go to
 * standard error while a debugger is attached to the process, and nowhere
 * otherwise. The decoder's own messages about damaged data stay quiet either
 * way: its libavcodec contexts log below every level a host can choose, and
 * FFmpeg's process-wide log callback and level are left as the host set them.
 * \param pfn the callback; null goes back to the debugger rule
 * \param nMaxLevel the least severe level passed on, KV_LOG_ERROR to
 *        KV_LOG_DEBUG
 * \param pUser handed to every call of pfn
 * \return 1; 0 for a level out of range (KV_ERROR_BAD_ARGUMENT; nothing
 *         changes)
 * \par Thread: any thread, also while handles play; once it returns, the
 *      previous callback is no longer running and is not called again. */
KV_API int KV_CALL KV_H264_SetLogCallback(KV_LogCallback pfn, int nMaxLevel, void* pUser);

/** @} */

#ifdef __cplusplus
}
#endif

/** @} */

#endif
