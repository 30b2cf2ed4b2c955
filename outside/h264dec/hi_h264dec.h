#pragma once

/*
 * hi_h264dec_w: an H.264 decoder with three calls.
 *
 * One instance decodes one stream on the caller's thread, no added delay: a
 * frame in gives its picture out, unless the stream itself reorders pictures.
 * Pictures larger than 1920 x 1080 share their slices among a few threads of
 * the instance's own (slice threads add no delay); smaller ones take no
 * thread but the caller's. libavcodec's messages about an instance are
 * logged below AV_LOG_TRACE (through the instance's log_level_offset), so
 * that they are dropped whatever level the host sets; the process's FFmpeg
 * log callback and level are left alone. Input is either one
 * recorder video chunk (the 24-byte "?0dcH264" header followed by the coded frame) or plain Annex B
 * bytes. Output is planar 4:2:0 whose chroma row pitch is exactly half the
 * luma row pitch.
 *
 * Layout on 64-bit platforms: fields that hold addresses are pointer-sized,
 * every other field is a 32-bit word, in the order of the records below.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define HI264DEC_API __declspec(dllexport)
#else
#define HI264DEC_API __attribute__((visibility("default")))
#endif

typedef void* HI264DEC_HANDLE;

/* Creation attributes. */
typedef struct Hi264DecAttr {
    uint32_t uPictureFormat; /* 0: planar 4:2:0 (the only one) */
    uint32_t uStreamType;    /* 0: chunks or Annex B (the only one) */
    uint32_t uMaxWidthMb;    /* widest picture handed out, in 16-pixel macroblocks */
    uint32_t uMaxHeightMb;   /* tallest picture handed out, in macroblocks */
    uint32_t uRefFrames;     /* reference pictures wanted; the stream decides */
    uint32_t uWorkMode;      /* HI264DEC_WORK_* */
    void* pUserData;         /* not used */
    uint32_t uFrameThreads;  /* HI264DEC_WORK_FRAME_THREADS: at most this many (0: up to 8) */
} Hi264DecAttr;

/* One decoded picture. The planes belong to the instance and stay valid until
 * a later Hi264DecFrame on it gives a picture, or Hi264DecDestroy: a call
 * that gives none leaves the last picture's planes as they were. 88 bytes. */
typedef struct Hi264DecPicture {
    uint8_t* pY;
    uint8_t* pU;
    uint8_t* pV;
    uint32_t uWidth;       /* pixels */
    uint32_t uHeight;      /* pixels */
    uint32_t uLumaPitch;   /* bytes from one luma row to the next */
    uint32_t uChromaPitch; /* always uLumaPitch / 2 */
    uint32_t uTimeLow;     /* the time stamp given with the input that the */
    uint32_t uTimeHigh;    /* picture came from (low and high word), */
    uint32_t uHasTime;     /* when this is 1 */
    uint32_t auReserved[9];
} Hi264DecPicture;

/* Work modes. Pictures come out with no delay but the stream's own
 * (HI264DEC_WORK_LOW_DELAY), or several are decoded at once on as many
 * threads as the process may run on, each picture coming out that many
 * frames later (HI264DEC_WORK_FRAME_THREADS: for decoding a run of frames
 * fast, as for stepping back, not for showing them as they come). Frame
 * threads are never more than the processors the process may run on, nor
 * than uFrameThreads when it is not 0: one of them decodes with no delay. */
#define HI264DEC_WORK_LOW_DELAY 0
#define HI264DEC_WORK_FRAME_THREADS 1
/* Results of Hi264DecFrame. */
#define HI264DEC_PICTURE 0      /* a picture was put into the record */
#define HI264DEC_NEED_DATA (-1) /* input taken, no picture: give the next frame */
#define HI264DEC_NO_PICTURE                                                                        \
    (-2)                      /* no picture: input damaged, truncated, too large, or bad call      \
                               */
#define HI264DEC_CALL_AGAIN 1 /* input left over: call again without new input */

/* Flags of Hi264DecFrame. */
#define HI264DEC_FLAG_END 1 /* no more input follows: hand out the pictures still held */

/* Null when the attributes are unusable (format or stream type other than 0,
 * an unknown work mode, a maximum of 0 or above 512 macroblocks) or the decoder cannot be made. */
HI264DEC_API HI264DEC_HANDLE Hi264DecCreate(const Hi264DecAttr* pAttr);

/* Decodes pStream (uLen bytes; null or 0 for none) and tries to put a picture
 * into *pPicture. A chunk may hold several access units: they are decoded
 * one per call, HI264DEC_CALL_AGAIN saying that more of the input waits.
 * Parameter sets without a picture wait for the input that follows.
 * Pictures larger than the maximum of the attributes are not decoded (their
 * parameter set tells their size; a debugger is told once per instance), and
 * pictures the decoder could only conceal are not handed out; after such damage the next
 * key frame decodes from a clean state. Streams that reorder pictures give
 * them with the stream's own delay; HI264DEC_FLAG_END without input hands
 * out the pictures still held. The time stamp goes with the input's pictures,
 * in whatever order they come out, into their records. */
HI264DEC_API int32_t Hi264DecFrame(HI264DEC_HANDLE hDecoder, const uint8_t* pStream, uint32_t uLen,
                                   uint64_t ullTimeStamp, Hi264DecPicture* pPicture,
                                   uint32_t uFlags);

/* Frees the instance and everything it handed out; 0, or -1 for a null handle. */
HI264DEC_API int32_t Hi264DecDestroy(HI264DEC_HANDLE hDecoder);

#ifdef __cplusplus
}
#endif
