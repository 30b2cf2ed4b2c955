/* kavcatalog: a recorder's folders as one time line per channel.
 * The comments below are the library's reference. */
#ifndef KAVCATALOG_H
#define KAVCATALOG_H

#include <stdint.h>

/** \defgroup kavcatalog kavcatalog
 * \brief A catalog of the recordings in folders: channels, time ranges, key
 * frames and activity, kept in one database file.
 *
 * Open a catalog with KV_CATALOG_Open(), give it folders with
 * KV_CATALOG_AddFolder() and ask it about the recordings found in them.
 * Recordings are found by their content, not by their names, in the folders
 * and every folder below them. The catalog is brought up to date by each
 * KV_CATALOG_AddFolder(): files that did not change are not read again, a
 * file that grew is read on from where it was read last (also while it is
 * being written), and one that was cut shorter or replaced is read anew. Reading takes the chunk headers and skips the
 * pictures' bytes.
 *
 * Times are microseconds of wall-clock time since 1970 (the recordings' own
 * stamps). A channel is named by the first character of its video chunks'
 * tags ("0" to "@"); a folder may mix channels.
 *
 * \par Threads and processes
 * One handle is used by one thread at a time; several handles, in one
 * process or in several, may use the same database file at once.
 *
 * \par Results
 * Calls that count answer the count, or -1 for a failure; the others answer
 * 1 for success and 0 for a failure. KV_CATALOG_LastError() says why the
 * last call on a handle failed.
 * @{ */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KAVCATALOG_BUILD)
#define KV_CATALOG_API __attribute__((visibility("default")))
#else
#define KV_CATALOG_API
#endif

/** An open catalog. */
typedef struct KV_CATALOG KV_CATALOG;

/** A channel of the recordings in the catalog's folders. */
typedef struct KV_CATALOG_CHANNEL {
    char szName[4];          /**< the tags' first character, as a string */
    int nRecordings;         /**< recordings of the channel */
    int64_t llFirstTime;     /**< first stamp of its first recording */
    int64_t llLastTime;      /**< last stamp of its last recording */
    int64_t llRecordedTime;  /**< microseconds covered by recordings, overlaps counted once */
    int nGaps;               /**< breaks of more than KV_CATALOG_GAP_US between recordings */
} KV_CATALOG_CHANNEL;

/** One recording of a channel. */
typedef struct KV_CATALOG_RECORDING {
    char szPath[4096];   /**< the file's path */
    int64_t llSize;      /**< bytes */
    int64_t llFirstTime; /**< stamp of its first picture */
    int64_t llLastTime;  /**< stamp of its last picture */
    int nWidth;          /**< picture size of its first sequence parameter set; 0 when none */
    int nHeight;
    int nKeyFrames;      /**< key-frame markers */
    int64_t llReadTo;    /**< the end of its last whole chunk: where it is read on when it grows */
} KV_CATALOG_RECORDING;

/** A time between two recordings of a channel with none. */
typedef struct KV_CATALOG_GAP {
    int64_t llFrom; /**< the last stamp before it */
    int64_t llTo;   /**< the first stamp after it */
} KV_CATALOG_GAP;

/** Where a wall-clock time of a channel lies. */
typedef struct KV_CATALOG_PLACE {
    char szPath[4096];     /**< the recording */
    int64_t llOffset;      /**< file offset of the key frame at or before the time */
    int64_t llKeyTime;     /**< the key frame's stamp */
    int64_t llFirstTime;   /**< the recording's first and last stamps */
    int64_t llLastTime;
    int bInGap;            /**< 1: the time lies in a gap; the place is the next recording's start */
} KV_CATALOG_PLACE;

/** Two recordings of a channel whose stamps are further apart than this
 * leave a gap between them; closer ones play as one. */
#define KV_CATALOG_GAP_US 3000000

/** Why the last call on a handle failed. */
typedef enum KV_CATALOG_ERROR {
    KV_CATALOG_OK = 0,
    KV_CATALOG_ERROR_ARGUMENT = 1, /**< a null or invalid argument */
    KV_CATALOG_ERROR_DATABASE = 2, /**< the database file cannot be opened or written */
    KV_CATALOG_ERROR_FOLDER = 3,   /**< the folder cannot be read */
    KV_CATALOG_ERROR_NOT_FOUND = 4 /**< no recording of that channel at or after that time */
} KV_CATALOG_ERROR;

/** Opens the catalog in the database file pszDatabase, made when missing;
 * null means the user's catalog, $XDG_CACHE_HOME/kavplay/catalog.db (or
 * ~/.cache/kavplay/catalog.db). A file that is no catalog, is damaged or
 * was written by a newer version is made anew. Null when it cannot be opened. */
KV_CATALOG_API KV_CATALOG* KV_CATALOG_Open(const char* pszDatabase);

/** Closes the catalog; null is allowed. */
KV_CATALOG_API void KV_CATALOG_Close(KV_CATALOG* pCatalog);

/** Adds a folder (and those below it), or one recording, to what the
 * handle's questions cover, and brings its recordings up to date in the
 * database. Answers the number of recordings found in it, or -1 when the
 * folder cannot be read. Files that cannot be read are passed over. */
KV_CATALOG_API int KV_CATALOG_AddFolder(KV_CATALOG* pCatalog, const char* pszFolder);

/** The channels of the handle's folders, in name order: how many there
 * are, and with pChannels the first nMax of them. -1 on a failure. */
KV_CATALOG_API int KV_CATALOG_GetChannels(KV_CATALOG* pCatalog, KV_CATALOG_CHANNEL* pChannels,
                                          int nMax);

/** The recordings of a channel in the handle's folders, by their first
 * stamp: how many there are, and with pRecordings the first nMax. */
KV_CATALOG_API int KV_CATALOG_GetRecordings(KV_CATALOG* pCatalog, const char* pszChannel,
                                            KV_CATALOG_RECORDING* pRecordings, int nMax);

/** The gaps of more than KV_CATALOG_GAP_US between the channel's
 * recordings, in time order: how many, and with pGaps the first nMax. */
KV_CATALOG_API int KV_CATALOG_GetGaps(KV_CATALOG* pCatalog, const char* pszChannel,
                                      KV_CATALOG_GAP* pGaps, int nMax);

/** Where the channel's footage at llTime lies: the recording that holds it
 * (of recordings that overlap there, the one that began first) and its key
 * frame at or before it. In a gap, or before the channel's first recording,
 * the start of the next recording with bInGap set. 0 with
 * KV_CATALOG_ERROR_NOT_FOUND when no recording of the channel ends at or
 * after llTime. */
KV_CATALOG_API int KV_CATALOG_FindTime(KV_CATALOG* pCatalog, const char* pszChannel,
                                       int64_t llTime, KV_CATALOG_PLACE* pPlace);

/** Which key frame KV_CATALOG_FindKeyFrame() looks for. */
typedef enum KV_CATALOG_KEY_SIDE {
    KV_CATALOG_AT_OR_BEFORE = 0, /**< the last one stamped at or before the time */
    KV_CATALOG_AFTER = 1         /**< the first one stamped after the time */
} KV_CATALOG_KEY_SIDE;

/** A key frame of one recording in the handle's folders, by its stamp: 1
 * with *pOffset (of its marker) and *pStamp, 0 when there is none. */
KV_CATALOG_API int KV_CATALOG_FindKeyFrame(KV_CATALOG* pCatalog, const char* pszPath, int64_t llTime,
                                           KV_CATALOG_KEY_SIDE eSide, int64_t* pOffset,
                                           int64_t* pStamp);

/** The channel's activity from llFrom for nCount steps of llStep
 * microseconds (at least one second each): for each step the largest
 * figure of its seconds, where a second's figure is its bytes of video
 * divided by the channel's running median of bytes per second (1.0 is a
 * usual second, moving scenes make more), and -1 where no recording covers
 * the step. Answers nCount, or -1 on a failure. */
KV_CATALOG_API int KV_CATALOG_GetActivity(KV_CATALOG* pCatalog, const char* pszChannel,
                                          int64_t llFrom, int64_t llStep, int nCount,
                                          float* pFigures);

/** Why the last call on this handle failed; KV_CATALOG_OK after a success. */
KV_CATALOG_API KV_CATALOG_ERROR KV_CATALOG_LastError(const KV_CATALOG* pCatalog);

#ifdef __cplusplus
}
#endif

/** @} */

#endif
