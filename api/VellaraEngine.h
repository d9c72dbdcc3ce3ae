/*
 * VellaraEngine: turns the videos of a ring of cameras into one 360-degree panoramic video.
 *
 * All state is process-wide (one rig, one engine, one decoder pool, one encoder, one
 * syncer); there are no handles. Every function that touches GL runs on the thread whose
 * GL context is current, and the host owns that context.
 */
#ifndef VELLARA_ENGINE_H
#define VELLARA_ENGINE_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#include <uchar.h>
#endif

#if defined(VELLARA_BUILDING_LIBRARY)
#define VELLARA_API __attribute__((visibility("default")))
#else
#define VELLARA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sample exports ---------------------------------------------------------------- */

/** @return a + b. */
VELLARA_API double Add(double a, double b);
/** @return a - b. */
VELLARA_API double Subtract(double a, double b);
/** @return a * b. */
VELLARA_API double Multiply(double a, double b);
/**
 * @return a / b.
 * For C++ callers only: a zero divisor throws std::invalid_argument("b cannot be zero!"),
 * which a C caller cannot catch.
 */
VELLARA_API double Divide(double a, double b);
/** @return 0. */
VELLARA_API int32_t MyFunction(void);
/** Does nothing; a host may call it to check that the library loads. */
VELLARA_API void testDll(void);

/* ---- Library log ---------------------------------------------------------------------- */

/**
 * How much of what the media libraries (libav, and the encoders it drives) say reaches
 * standard error. From the library's load it is 0: they say nothing there, and the library
 * prints only its own fixed lines. Any time, from any thread.
 * @param level 0 nothing, 1 errors, 2 warnings too, 3 information too (encoder banners and
 *        statistics), 4 details too, 5 everything; other values count as the nearest of these.
 * @return the level before the call.
 */
VELLARA_API int32_t setLibraryLog(int32_t level);

/** Receives one of the library's fixed diagnostic lines, as formatted (with or without its
 *  line feed), and the `user` pointer it was set with. */
typedef void (*VellaraDiagnosticReceiver)(const char* text, void* user);

/**
 * Where the library's own fixed diagnostic lines go ("deallocated decoder", the frame grab's
 * and the sound extraction's lines). From the library's load they are printed on standard
 * output; a host that keeps its standard output for itself takes them here instead. The
 * receiver is called one line at a time (never two at once), from the thread that printed it,
 * and must not call the library. Any time, from any thread.
 * @param receiver takes each line from now on; null prints them on standard output again.
 * @param user     passed back to the receiver with every line.
 */
VELLARA_API void setDiagnosticReceiver(VellaraDiagnosticReceiver receiver, void* user);

/* ---- Rig ------------------------------------------------------------------------------ */

/**
 * Reads a camera-rig project (a path ending in "pts" or "pto", case-sensitive), prepares
 * the rig and builds every camera's lookup texture; a loaded rig is released first. Needs
 * the host's GL context current.
 * @param path  the project file; null counts as an unknown ending (5).
 * @param count the number of cameras (input videos); the file must describe exactly as many.
 * @param order count entries, written for results 0 and 1 only: order[k] is the file index
 *              of the camera with the k-th smallest yaw. May be null.
 * @return 0 prepared; 1 prepared, the coverages add up to more than 4.2 pi; 2 another number
 *         of images than count; 3 an image's pitch beyond +-20 degrees; 4 an image whose
 *         format is not 2 or 3 or that the file does not fully describe; 5 an unknown ending.
 */
VELLARA_API int32_t eng_load(const char* path, int32_t count, int32_t* order);

/* ---- Engine --------------------------------------------------------------------------- */

/**
 * Builds the engine's shaders, buffers, framebuffer, intermediate and logo textures in the
 * current GL context (GL entry points already loaded). Over a ready engine or a loaded rig it
 * releases those first.
 */
VELLARA_API void eng_init(void);
/**
 * Sets the output size that the next eng_render draws; no GL call, any time.
 * @param width output texture width in pixels (initially 4096)
 * @param height output texture height in pixels (initially 2048)
 */
VELLARA_API void eng_setInOutput(int32_t width, int32_t height);
/**
 * Releases the loaded rig, every engine GL object and the framebuffer that stitch made (the
 * next stitch makes a new one); a second call does nothing.
 */
VELLARA_API void eng_clean(void);
/**
 * Draws one panorama frame of the prepared rig into the output texture, with the logo grid;
 * leaves the engine's framebuffer bound with the output attached, after glFinish.
 * @param textures n luma textures, n chroma textures, then the output texture (n cameras)
 * @param layout 0 mono, 1 side by side, 2 over-under, 3 view 1 alone, 4 view 2 alone
 * @param verticalScale 1.0 puts +90 degrees elevation on the bottom row, -1.0 turns it over
 */
VELLARA_API void eng_render(const uint32_t* textures, int32_t layout, float verticalScale);
/**
 * Composes three textures side by side, each mirrored left to right, into a 3840 x 2160
 * target; selects no program, clears nothing, keeps the caller's framebuffer binding. Its
 * framebuffer lasts from the first call to the next eng_clean.
 * @param textures left, middle and right sources, then the target
 */
VELLARA_API void stitch(const uint32_t* textures);
struct VellaraPicture; /* a picture in memory, defined with the frame readers below */
/**
 * Uploads a picture in memory (I420 or NV12, as readPicture gives it) into the texture pair
 * that eng_render draws a camera from, as getNextFrame fills its own: the luma as GL_RED at
 * the picture's size, the chroma as GL_RG (U, V) at half its width and height, rounded down.
 * Needs the host's GL context current and the GL entry points loaded (initDecoders does that,
 * before eng_init). Leaves no texture bound.
 * @param picture the picture; every stride positive and at least its plane's row.
 * @param luma in/out: the luma texture; 0 has a new one made (the caller deletes it).
 * @param chroma in/out: the chroma texture, likewise.
 * @return 1 when uploaded; 0 for a null argument, another format, a size below 2 x 2 or
 *         strides shorter than their rows (nothing is made or changed then).
 */
VELLARA_API int32_t uploadPicture(const struct VellaraPicture* picture, uint32_t* luma,
                                  uint32_t* chroma);

/* ---- Decoding ------------------------------------------------------------------------- */

/*
 * Media paths are zero-terminated UTF-16; a null path is a file that cannot be opened. Texture
 * names are GL names. Every decoding call runs on the thread whose GL context is current,
 * after startDecoder; before it (or after the last closeDecoder) no file opens.
 *
 * Frame order, which hosts rely on: initDecoder shows frame 0 at once, and the first
 * getNextFrame then gives frame 1 (frame 0 again when the file's first time stamp lies more
 * than half a frame after 0). getFrameAt(t) shows the frame AFTER the one nearest t, and
 * getCurrTime reports that frame's time; a negative t counts as 0. The getNextFrame that
 * runs into the end still returns the textures (holding the last frame) with getCurrTime
 * -1.0 and isEndOfStream 1; the call after it returns 0.
 * An index outside the pool gives -1 (integer getters), -1.0 (float getters) or 0.
 */

/**
 * Starts the media layer for the process; safe to call twice (each start wants its stop).
 * @return 0, or a negative result code.
 */
VELLARA_API int32_t startDecoder(void);
/** Ends one startDecoder, after the decoders and the encoder are deleted. */
VELLARA_API void closeDecoder(void);
/**
 * Grabs the picture shown first after positioning at seconds (the key frame at or before).
 * @param width out: the picture's width; may be null.
 * @return a new GL_RGB texture (the caller deletes it), or 0.
 */
VELLARA_API uint32_t getRawImageFromVideoAtTime(const char16_t* path, float seconds, int32_t* width);

/**
 * Loads the GL entry points (before eng_init), builds the draw program and count empty slots.
 * A second call releases the earlier pool first.
 * @param count number of inputs; negative counts as 0.
 */
VELLARA_API void initDecoders(int32_t count);
/**
 * Opens input index (a filled slot is released first) and shows its frame 0.
 * @param index 0 <= index < count; other values are ignored.
 */
VELLARA_API void initDecoder(const char16_t* path, int32_t index);
/** @return 1 when slot 0 exists and opened, else 0. */
VELLARA_API int32_t canDecode(void);
/** Releases every slot, the pool and its draw program. */
VELLARA_API void deleteDecoders(void);
/** @return the frame width of input index, or -1. */
VELLARA_API int32_t getVideoWidth(int32_t index);
/** @return the frame height of input index, or -1. */
VELLARA_API int32_t getVideoHeight(int32_t index);
/** @return the length in seconds (0.0 when the file does not say), or -1.0. */
VELLARA_API float getVideoDuration(int32_t index);
/** @return frames per second (30.0 when the file does not say), or -1.0. */
VELLARA_API float getVideoFrameRate(int32_t index);
/** @return the duration in seconds of the last frame read by slot 0, or -1.0 without slot 0. */
VELLARA_API float getSingleFrameDuration(void);
/** @return 1 at the end of input index, 0 before it, -1 for an invalid index. */
VELLARA_API int32_t isEndOfStream(int32_t index);
/**
 * Whether the reading of input index failed: a disk or a file that cannot be read on stops
 * the frames as the end does (isEndOfStream 1), and only this tells the two apart.
 * @param index the decoder slot.
 * @return 0 while its reading has not failed (the end of the stream is no failure), else the
 *         failure's negative code; -1 for an invalid index. A seek or a new open clears it.
 */
VELLARA_API int32_t getDecoderError(int32_t index);
/**
 * Shows the frame after the one nearest seconds.
 * @param chroma out: the chroma texture (GL_RG, half size); not written on a 0 result.
 * @return the luma texture (GL_RED), or 0 (also for seconds at or after the duration, or NaN).
 */
VELLARA_API uint32_t getFrameAt(int32_t index, float seconds, uint32_t* chroma);
/**
 * Reads the next frame of input index.
 * @param chroma out: the chroma texture; not written on a 0 result.
 * @param skipUpload true: the frame counts as read, the textures keep their content.
 * @return the luma texture, or 0 after the end.
 */
VELLARA_API uint32_t getNextFrame(int32_t index, uint32_t* chroma, bool skipUpload);
/** Positions input index as getFrameAt does, without changing getCurrTime. */
VELLARA_API void seekToTime(int32_t index, float seconds);
/** @return the time in seconds of the frame last read by getFrameAt or getNextFrame, or -1.0. */
VELLARA_API float getCurrTime(int32_t index);
/**
 * Where the first picture of input index lies on getCurrTime's clock, which starts with the
 * file's earliest stream: 0.0 for most files, later when the sound starts first (encoder
 * priming, an edit list). Frame k of the input lies k frames after it.
 * @return seconds, or -1.0 for an index outside the pool.
 */
VELLARA_API float getFirstFrameTime(int32_t index);
/** @return 1 when the file of input index has a sound stream, else 0. */
VELLARA_API int32_t hasAudioFile(int32_t index);
/**
 * Draws one frame into the current framebuffer and viewport, filling it.
 * @param angle radians; 0 shows the picture upright, a positive angle turns it clockwise.
 */
VELLARA_API void draw(uint32_t luma, uint32_t chroma, double angle);

/* ---- Encoding ------------------------------------------------------------------------- */

/*
 * Codec values: 0 H.264 Main profile in the container of the file name's extension (.mp4,
 * .mov, .mkv), 1 WMV1 in ASF, 2 uncompressed NV12 in AVI. Any other value is not a codec.
 * One encoder exists at a time. Typical use, on the GL thread: initEncoder once decoder
 * slot 0 is open; per frame eng_render then encode; then finalizeEncode and deleteEncoder.
 */

/**
 * Number of encoders on this system that produce the codec's video.
 * @param codec 0..2 as above.
 * @return the count; 0 for codec 2 (no encoder needed) and for values that are not codecs.
 */
VELLARA_API int32_t encodersAvailable(int32_t codec);

/**
 * The vendor of the current GL context.
 * @param length out: the string's length in bytes without its terminating zero (may be null).
 * @return GL_VENDOR, owned by GL and valid while the context lives; null without a context.
 */
VELLARA_API const char* getGPU(int32_t* length);

/**
 * States the layout of the frames the next initEncoder calls will encode, so that MP4 and
 * Matroska outputs carry 360-degree metadata: an equirectangular projection, and for
 * layouts 1 and 2 a stereo pair (side by side, top-bottom; view 1 the left eye). MOV,
 * ASF and AVI outputs never carry it. Without this call no metadata is written.
 * @param layout 0 mono, 1 side by side, 2 over-under, 3 and 4 one view of the pair;
 *        any other value withdraws an earlier statement.
 * @param flipped nonzero when the frames are rendered upside down (vertical scale -1):
 *        such outputs get no metadata.
 * @return 1 when the layout was taken, 0 when it was withdrawn.
 */
VELLARA_API int32_t setEncoderLayout(int32_t layout, int32_t flipped);

/**
 * Creates the encoder (replacing an existing one, unfinished) for frames of width x height
 * at the frame rate of decoder slot 0, halved unless keepFrameRate is set. A codec that is
 * not one changes nothing. When the sound source cannot be opened, has no sound or its
 * sound cannot be carried, a line says so and the video is written without sound.
 * @param outputPath UTF-16 path of the file to write.
 * @param width, height the output size of eng_setInOutput: even, 2..16384.
 * @param keepFrameRate 0 to write every second input frame's worth of time per frame.
 * @param codec 0..2 as above.
 * @param audioSourcePath UTF-16 path of the file whose first sound stream is carried, or null.
 * @param audioStart source time in seconds (getCurrTime's clock) that becomes time 0 of the
 *        output's sound.
 * @param copyAac with codec 0, write the source's AAC packets unchanged.
 * @return 0 when the encoder is ready to write; 1 when the video cannot be written (no
 *         usable slot 0, bad size, path or extension, or the file cannot be started).
 */
VELLARA_API int32_t initEncoder(const char16_t* outputPath, int32_t width, int32_t height,
                                int32_t keepFrameRate, int32_t codec,
                                const char16_t* audioSourcePath, float audioStart, bool copyAac);

/**
 * Reads the frame in the bound framebuffer back and writes it at the next frame time,
 * after bringing the sound up to that time. The time line advances even when the frame
 * could not be written. Once a write to the output file has failed (a full disk), or the
 * video or sound could not be encoded or put into the file, every later encode and
 * encodePicture returns 0 at once; finalizeEncode still closes the file as far as it goes
 * and reports that it could not be completed.
 * @return 1 when the frame was written, else 0 (also without an encoder, after
 *         finalizeEncode, or after an earlier write to the file failed).
 */
VELLARA_API int32_t encode(void);

/**
 * Completes the file and waits until it is written.
 * @return 0 once the file is complete; a negative code when it could not be completed,
 *         when writing never began, or without an encoder. A second call returns the
 *         first one's result.
 */
VELLARA_API int32_t finalizeEncode(void);

/** Releases the encoder; without finalizeEncode the file stays unfinished. */
VELLARA_API void deleteEncoder(void);

/* ---- Stitching in memory, without GL ------------------------------------------------- */

/*
 * A second road through the library, made for machines without a GPU: frame readers decode
 * the inputs into memory, the CPU renderer stitches those pictures into an output picture,
 * and the encoder takes that picture as it is. None of these calls needs a GL context, and
 * eng_load prepares a rig without one (the lookup textures of eng_render are then built by
 * the first eng_render in a context). The CPU renderer draws the same panorama as
 * eng_render: the same strips, seams, blend ramps, layouts and vertical scale.
 *
 * Threads: the calls of one frame reader slot come from one thread at a time, and different
 * slots may be read on different threads at once; releasePicture may be called from any
 * thread. cpu_render is called by one thread at a time and runs on the renderer's own worker
 * threads. acquireEncoderPicture may run on another thread than encodePicture; the encoding
 * calls themselves (initEncoderAtRate, encodePicture, finalizeEncode) come from one thread.
 */

/* Picture formats. */
#define VELLARA_PICTURE_I420 0 /* planar 4:2:0: Y, then U and V at half width and height */
#define VELLARA_PICTURE_NV12 1 /* Y, then U and V interleaved at half width and height */
#define VELLARA_PICTURE_RGBA 2 /* one plane of 4 bytes a pixel (R, G, B, A) */

/* A picture in memory; rows run top first. */
typedef struct VellaraPicture {
    int32_t format;     /* VELLARA_PICTURE_* */
    int32_t width;      /* in pixels */
    int32_t height;
    uint8_t* planes[3]; /* planes of the format; unused ones null */
    int32_t strides[3]; /* bytes from one row to the next, per plane */
    double time;        /* seconds, counted from the input's first picture (frame readers) */
    void* owner;        /* the library's hold on the memory (frame readers, encoder); null for
                           memory of the caller's own */
} VellaraPicture;

/* What a frame reader tells of its input. */
typedef struct VellaraVideoInfo {
    int32_t width;          /* frame size of the first picture */
    int32_t height;
    int32_t rateNumerator;  /* frame rate as a fraction (30/1 when the file does not say) */
    int32_t rateDenominator;
    double duration;        /* seconds, the file's own (as getVideoDuration); 0 when the file
                               does not say */
    int32_t hasSound;       /* 1 when the file has a sound stream */
    double firstPictureTime; /* seconds from the file's earliest stream to its first picture:
                                0.0 for most files, later when the sound starts first; a
                                picture's time plus this is its time for initEncoder's
                                audioStart */
} VellaraVideoInfo;

/**
 * Creates count empty frame reader slots, releasing existing ones first.
 * @param count number of slots; negative counts as 0.
 */
VELLARA_API void initFrameReaders(int32_t count);
/**
 * Opens an input in a slot (after startDecoder); a slot already open is closed first.
 * Only the pictures are read: the slot keeps none of the file's sound.
 * @param path UTF-16 path of the video; null is a file that cannot be opened.
 * @return 0 when the input opened with a video stream; -1 for an index outside the slots;
 *         another negative code when the file cannot be opened or has no video (the slot
 *         is then empty).
 */
VELLARA_API int32_t openFrameReader(const char16_t* path, int32_t index);
/** @return 1 with info written for an open slot, else 0. */
VELLARA_API int32_t getFrameReaderInfo(int32_t index, VellaraVideoInfo* info);
/**
 * Decodes the next picture of a slot, in the decoder's own 4:2:0 memory (I420 or NV12 in
 * video range, its own strides, its own size, which may change mid-stream); other formats,
 * full-range pictures among them, are converted to video-range I420. The picture stays valid until releasePicture, also after later reads and after
 * deleteFrameReaders; the memory is the decoder's, so it is read, never written.
 * @param picture out: the picture, its time in seconds and the library's hold on it.
 * @return 1 with picture written; 0 at the end of the input (again on every later call);
 *         -1 for an index outside the slots; another negative code on failure (also for a
 *         slot that is not open, or a null picture).
 */
VELLARA_API int32_t readPicture(int32_t index, VellaraPicture* picture);
/**
 * Positions a slot: the next readPicture gives the key frame at or before the time.
 * @param seconds time from the input's first picture; negative or NaN counts as 0.
 * @return 0, or a negative code (-1 for an index outside the slots; another for a slot that
 *         is not open).
 */
VELLARA_API int32_t seekFrameReader(int32_t index, double seconds);
/* Answers of releasePicture (and encodePicture, for a picture given back already). */
#define VELLARA_PICTURE_RELEASED 0 /* given back, or nothing to give back */
#define VELLARA_PICTURE_STALE (-2) /* a copy of a picture given back already: refused */

/**
 * Gives back a picture of readPicture or acquireEncoderPicture and empties it; null, an
 * empty picture or the caller's own memory does nothing. A copy of a picture whose hold was
 * given back already (released, or taken by encodePicture) is refused and left as it is.
 * May be called after the reader or encoder that lent the picture is gone.
 * @return VELLARA_PICTURE_RELEASED, or VELLARA_PICTURE_STALE for a copy given back already.
 */
VELLARA_API int32_t releasePicture(VellaraPicture* picture);
/** Closes every frame reader slot; pictures still held stay valid until released. */
VELLARA_API void deleteFrameReaders(void);
/**
 * Decoder threads of each frame reader opened from now on.
 * @param count 0 for the library's choice (the default: half the machine's cores, 1 to 4);
 *        negative counts as 0.
 */
VELLARA_API void setFrameReaderThreads(int32_t count);

/**
 * Worker threads of the CPU renderer, from the next cpu_prepare on.
 * @param count 0 (or less) for every core of the machine (the default).
 */
VELLARA_API void cpu_setThreads(int32_t count);
/**
 * The CPU renderer's sampling of the camera frames, from the next cpu_prepare on.
 * @param filter 0 bilinear (the default), 1 bicubic; other values change nothing.
 */
VELLARA_API void cpu_setFilter(int32_t filter);
/**
 * Builds the CPU renderer's sample maps for the prepared rig, an output of width x height,
 * a layout (as eng_render) and a vertical scale; later frames only gather and blend. Works
 * without a GL context, right after eng_load. A refused call leaves no maps. A layout
 * outside 0..4 places no camera, as in eng_render, and is not refused.
 * @return 0 ready; 1 no prepared rig (frames then show only what eng_render shows without
 *         one); 2 a size that is not 2..16384 by 2..16384; 3 maps that would not fit in memory
 *         (worked out before they are made; also a rig of more than 255 cameras).
 */
VELLARA_API int32_t cpu_prepare(int32_t width, int32_t height, int32_t layout, float verticalScale);
/**
 * Stitches one frame: inputs[i] is the picture of camera i (file order of the project),
 * I420 or NV12 at any size from 8 x 8 to 65535 x 65535 and any stride (negative for rows
 * bottom up); a size other than the maps were made for has them made again for it, and
 * strides other than the last frame's have the maps' positions moved to them (quick, once
 * for a decoder, whose strides stay). The
 * output is I420 (chroma sited at the centre of each 2 x 2 block) or RGBA (the camera
 * program's BT.601 limited-range matrix, A 255) of the prepared size, in the caller's or the
 * encoder's memory. Inputs may be null when the rig has no camera.
 * @return 1 when the frame was drawn; 0 without cpu_prepare, with null pointers, an input
 *         that is not such a picture, or an output of another size or format.
 */
VELLARA_API int32_t cpu_render(const VellaraPicture* inputs, VellaraPicture* output);
/** Releases the maps and the worker threads; a second call does nothing. */
VELLARA_API void cpu_clean(void);

/**
 * Encoder threads for the next initEncoder or initEncoderAtRate.
 * @param count 0 lets the library choose from the machine's cores (the default).
 */
VELLARA_API void setEncoderThreads(int32_t count);
/**
 * Whether the next initEncoder or initEncoderAtRate writes a file that plays when it is cut
 * off (a crash, a kill, a power cut): MP4 and MOV outputs are then written in fragments of
 * a fifth of a second, and finalizeEncode rewrites them as an ordinary file with its index at the
 * front (the same packets at the same times; that copy needs the file's size again on the
 * disk for a moment, and without the room the fragmented file stays, which players read);
 * Matroska outputs close a cluster as often. Other containers are written as before.
 * @param growing 1 for such files; 0 (the default) for files written as before.
 */
VELLARA_API void setEncoderGrowingFile(int32_t growing);
/**
 * Whether codec 0 (H.264) can be written into a file of this name: its extension names a
 * container that holds video (.mp4, .mov, .mkv and the like), as initEncoder chooses it.
 * @param path UTF-8 file name; only its extension counts, nothing is opened.
 * @return 1 when it can, else 0 (also for null).
 */
VELLARA_API int32_t videoContainerForName(const char* path);
/**
 * A comment the next initEncoder or initEncoderAtRate writes into the file's tags (MP4, MOV
 * and Matroska carry it), readable as it is written, also from a file that was cut off.
 * @param text UTF-8; null or empty for none (the default).
 * @return 1 when it is kept; 0 when memory ran out.
 */
VELLARA_API int32_t setEncoderComment(const char* text);
/**
 * initEncoder with the input frame rate given instead of taken from decoder slot 0.
 * @param rateNumerator, rateDenominator the inputs' frame rate as a fraction, both > 0.
 * @return as initEncoder; also 1 for a rate that is not positive.
 */
VELLARA_API int32_t initEncoderAtRate(const char16_t* outputPath, int32_t width, int32_t height,
                                      int32_t rateNumerator, int32_t rateDenominator,
                                      int32_t keepFrameRate, int32_t codec,
                                      const char16_t* audioSourcePath, float audioStart,
                                      bool copyAac);
/**
 * Lends an I420 picture of the encoder's size from its own frames, for cpu_render to draw
 * into; give it to encodePicture, or back with releasePicture. Its contents are whatever
 * the frame held last. A picture still lent when the encoder is deleted stays valid until
 * released.
 * @return 1 with picture written, else 0 (no encoder, or after finalizeEncode).
 */
VELLARA_API int32_t acquireEncoderPicture(VellaraPicture* picture);
/**
 * Writes an I420 picture of the encoder's size as the next frame, like encode (the same time
 * line and sound), and releases it when it came from acquireEncoderPicture. A picture of
 * the caller's own memory (owner null) is copied; a frame reader's picture of the encoder's
 * size is taken as it is and stays the caller's to release.
 * @return 1 when the frame was written, else 0 (also without an encoder, after
 *         finalizeEncode, after an earlier write to the file failed (see encode), or for a
 *         null picture). A picture of another size or format takes
 *         its frame time all the same, as a frame encode could not read back does.
 *         VELLARA_PICTURE_STALE for a copy of a picture given back already: refused, it
 *         takes no frame time.
 */
VELLARA_API int32_t encodePicture(VellaraPicture* picture);

/* ---- Ready to publish: matched exposure, clean output, a nadir patch ------------------ */

/*
 * Cameras of a rig each set their own exposure and white balance. eng_estimateGains finds,
 * per camera and colour channel, the gain that matches each camera to its neighbours where
 * they see the same directions (least squares on the overlaps' mean linear light, with a
 * weak pull of every gain towards 1 that keeps the panorama's overall level); cpu_setGains
 * makes cpu_render apply such gains inside its blend. None of these calls needs a GL context.
 */

/**
 * Estimates exposure and colour gains from the cameras' pictures where neighbouring cameras
 * overlap, for the prepared rig. Samples that either camera shows black or clipped are left
 * out, and so are neighbours whose overlaps do not show the same scene (their light does not
 * correlate); a camera with no usable sample keeps gains of 1 and does not pull the others.
 * Gains stay within 1/3 to 3.
 * @param inputs setCount sets of one picture per camera (file order), set after set, I420
 *        or NV12 at any size; the overlaps of every set are pooled into one estimate.
 * @param setCount number of sets, at least 1.
 * @param gains written: R, G and B gains of camera 0, then of camera 1, and so on.
 * @param gainCount room in gains, at least 3 x the rig's cameras.
 * @return the number of neighbouring pairs that were matched (0: every gain is 1);
 *         -1 without a prepared rig; -2 for null pointers, setCount < 1 or too little room.
 */
VELLARA_API int32_t eng_estimateGains(const VellaraPicture* inputs, int32_t setCount, float* gains,
                                      int32_t gainCount);
/**
 * Gains that cpu_render applies to each camera's light before blending, from the next frame
 * on; call it on the thread that calls cpu_render. The renderer turns the linear-light gains
 * of a camera into one affine correction of its Y'CbCr samples.
 * @param gains R, G, B per camera (file order), as eng_estimateGains writes them; null sets
 *        every gain back to 1; cameras beyond the given ones keep 1.
 * @param count number of values: 0 (every gain 1) or a multiple of 3.
 * @return 1 when the gains are set; 0 (nothing changed) for a count that is negative or not
 *         a multiple of 3, or a gain that is not a finite number above 0.
 */
VELLARA_API int32_t cpu_setGains(const float* gains, int32_t count);
/**
 * Switches the library's own marks: the grid of logos over every frame, and the rows at
 * 63-72 degrees above and below the horizon that the lookup textures hold as the word 0.
 * Both are on until switched off. The logo takes effect from the next frame; the rows from
 * the lookup textures built after the call (by eng_load in a GL context, else by the first
 * eng_render) and the maps of the next cpu_prepare, where they are then computed like every
 * other row.
 * @param logo nonzero to draw the logo grid.
 * @param bands nonzero to keep the zero rows.
 */
VELLARA_API void eng_setMarks(int32_t logo, int32_t bands);
/**
 * Covers the bottom pole of every view with a picture, as a disc alpha-blended over the
 * panorama, whose alpha falls to 0 over the last degree of its radius (or the outer half of
 * the radius for a disc under 4 degrees across). The picture's inscribed circle fills the
 * disc, its top towards longitude 0. eng_render draws it from the next frame, cpu_render
 * from the next cpu_prepare.
 * @param image an RGBA picture (copied; any stride); null removes the patch.
 * @param sizeDegrees the disc's angular diameter, above 0 and at most 180.
 * @return 0 set (or removed); 1 a picture that is not RGBA or has no pixels; 2 a size
 *         outside the range. On a refusal the earlier patch stays.
 */
VELLARA_API int32_t eng_setNadir(const VellaraPicture* image, float sizeDegrees);

/* ---- Picture files -------------------------------------------------------------------- */

/* Pixel orders of writePngImage. */
#define VELLARA_PIXELS_BGRA 0
#define VELLARA_PIXELS_RGBA 1

/* Failures of the picture files (negative results of writePngImage and readImage). */
#define VELLARA_IMAGE_NO_PICTURE (-1)    /* nothing to write: no pixels, a size of 0, short rows */
#define VELLARA_IMAGE_NO_ENCODER (-2)    /* the PNG encoder is missing or refused the picture */
#define VELLARA_IMAGE_CANNOT_CREATE (-3) /* the file cannot be created */
#define VELLARA_IMAGE_CANNOT_WRITE (-4)  /* the file was created but not written whole */
#define VELLARA_IMAGE_CANNOT_OPEN (-5)   /* the file cannot be opened or read */
#define VELLARA_IMAGE_NOT_A_PICTURE (-6) /* its content is no picture */
#define VELLARA_IMAGE_CANNOT_DECODE (-7) /* the picture is there but cannot be decoded */
#define VELLARA_IMAGE_EMPTY (-8)         /* the file holds no picture */
#define VELLARA_IMAGE_OUT_OF_MEMORY (-9)

/**
 * Writes a picture as an RGB PNG file (the fourth byte of each pixel is dropped). Needs no
 * GL context and no started platform; any thread.
 * @param path   the file, UTF-8; an existing file is replaced.
 * @param pixels height rows of `stride` bytes, the first row the top, 4 bytes a pixel.
 * @param width  pixels per row, > 0.
 * @param height rows, > 0.
 * @param stride bytes from one row to the next, at least 4 x width.
 * @param order  VELLARA_PIXELS_BGRA or VELLARA_PIXELS_RGBA.
 * @return 0 written, else a VELLARA_IMAGE_* failure (-1 for an unknown order).
 */
VELLARA_API int32_t writePngImage(const char* path, const uint8_t* pixels, int32_t width,
                                  int32_t height, int32_t stride, int32_t order);

/**
 * Reads the picture of an image file (PNG, JPEG, or another still format, told by its
 * content) as RGBA rows, top first, 4 x width bytes each, without gaps. Call it with a null
 * `rgba` to learn the size, then again with width x height x 4 bytes. Needs no GL context
 * and no started platform; any thread.
 * @param path     the file, UTF-8; read through the file protocol only.
 * @param rgba     where the pixels go; may be null.
 * @param capacity bytes at rgba.
 * @param width    written with the picture's width on results 0 and 1; may be null.
 * @param height   written with its height on results 0 and 1; may be null.
 * @return 0 the pixels were written; 1 rgba is null or smaller than width x height x 4
 *         (nothing written); else a VELLARA_IMAGE_* failure.
 */
VELLARA_API int32_t readImage(const char* path, uint8_t* rgba, int64_t capacity, int32_t* width,
                              int32_t* height);

/* ---- Joining segments ----------------------------------------------------------------- */

/** One segment of a job: an H.264 file of `frames` pictures, the job's frame `firstFrame` on. */
typedef struct VellaraSegment {
    const char* path; /* UTF-8 */
    int64_t firstFrame;
    int64_t frames;
} VellaraSegment;

/** A job to join: its segments in order, what every one must be, its sound and its file. */
typedef struct VellaraJoin {
    const VellaraSegment* segments;
    int32_t segmentCount;
    int32_t width, height; /* of every segment's pictures */
    double frameRate;      /* output frames a second */
    const char* soundPath; /* UTF-8; null for no sound */
    double soundStart;     /* seconds into the sound's file that play with the first picture */
    int32_t copySound;     /* 1: an AAC sound's packets are copied, not encoded again */
    const char* output;    /* UTF-8; the container follows its extension */
} VellaraJoin;

/** What a join did, or why it did not. */
typedef struct VellaraJoinResult {
    int64_t frames;    /* written */
    int64_t bytes;     /* the joined file's size */
    int32_t sound;     /* 1 when a sound track was written */
    char problem[1024]; /* empty on success, else the first problem in words, naming its file */
} VellaraJoinResult;

/* Failures of joinSegmentFiles. */
#define VELLARA_JOIN_SEGMENT (-1) /* a segment is missing, damaged, cannot be read on, or does not fit */
#define VELLARA_JOIN_SOUND (-2)   /* the sound cannot be opened, read, decoded or encoded */
#define VELLARA_JOIN_OUTPUT (-3)  /* the joined file cannot be created, written or put in place */
#define VELLARA_JOIN_INVALID (-4) /* a null job, result, output or segment path */

/**
 * Joins the segments of a job into one file without encoding the pictures again: every
 * segment is checked whole first (its frame count, size, rate, time stamps and encoder
 * settings), then its packets are copied at their place in the job, the sound is added once
 * for the whole length and the segments' 360-degree metadata is kept. The file is written
 * under a temporary name beside `output` and renamed at the end, so a failed join leaves an
 * earlier file as it was. Needs no GL context and no started platform; any thread.
 * @param job    the segments, their expected pictures, the sound and the output.
 * @param result written in every case (null: VELLARA_JOIN_INVALID).
 * @return 0 joined, else a VELLARA_JOIN_* failure.
 */
VELLARA_API int32_t joinSegmentFiles(const VellaraJoin* job, VellaraJoinResult* result);

/**
 * Checks segment `index` of a job alone, as joinSegmentFiles checks each segment before it
 * joins (its frame count, size, rate, key frame and time stamps), without writing anything:
 * for telling which segments of a job must be stitched again. Needs no GL context and no
 * started platform; any thread.
 * @param result written in every case; its problem names the segment and its file.
 * @return 0 when the segment is there and whole; VELLARA_JOIN_SEGMENT when it is missing,
 *         damaged or does not fit; VELLARA_JOIN_INVALID for a null job or result, a null
 *         path or an index out of range.
 */
VELLARA_API int32_t checkSegmentFile(const VellaraJoin* job, int32_t index, VellaraJoinResult* result);

/* ---- Resuming an interrupted output -------------------------------------------------- */

/** What a video file holds, read from its packets alone. */
typedef struct VellaraOutputProbe {
    int64_t frames;         /* whole pictures, in order from the first */
    double endTime;         /* seconds the whole pictures last at the file's frame rate */
    double frameRate;       /* pictures a second */
    int32_t width, height;
    int32_t sound;          /* 1 when the file has a sound stream */
    char comment[1024];     /* the file's comment tag, UTF-8; empty for none */
} VellaraOutputProbe;

/**
 * Tells, without decoding, how many whole pictures a video file holds from its first one on
 * (in a file cut off while it was written, the ones whose bytes are all on the disk), how
 * long they last, and its comment. Cheap: it reads packets only. Needs no GL context
 * and no started platform; any thread.
 * @param path  the file, UTF-8; read through the file protocol only.
 * @param probe written in every case (zeros when the file cannot be read).
 * @return 0 read; -1 the file is missing or is not a video file the library reads;
 *         VELLARA_JOIN_INVALID for a null path or probe.
 */
VELLARA_API int32_t probeOutputFile(const char* path, VellaraOutputProbe* probe);

/** An output that a stitch left unfinished and the stitch of its remaining frames. */
typedef struct VellaraResume {
    const char* interrupted; /* UTF-8: the unfinished output */
    int64_t frames;          /* its first pictures to keep (probeOutputFile's count, or fewer) */
    const char* rest;        /* UTF-8: the remaining pictures, a file as a segment (joinSegmentFiles) */
    int64_t restFrames;
    int32_t width, height;   /* of both files' pictures */
    double frameRate;        /* output frames a second */
    const char* soundPath;   /* UTF-8; null for no sound */
    double soundStart;       /* seconds into the sound's file that play with the first picture */
    int32_t copySound;       /* 1: an AAC sound's packets are copied, not encoded again */
    const char* comment;     /* UTF-8 comment tag of the result; null or empty for none */
    const char* output;      /* UTF-8; usually `interrupted` itself, which it then replaces */
} VellaraResume;

/**
 * Completes an interrupted output: its first `frames` pictures and then `rest`'s, copied
 * without encoding them again, with the sound added once for the whole length, as
 * joinSegmentFiles does for the two (the interrupted file's own sound is left out). Both
 * are checked first; the result is written under a temporary name beside `output` and
 * renamed at the end, so until then the interrupted file stays as it was. Needs no GL
 * context and no started platform; any thread.
 * @return 0 joined, else a VELLARA_JOIN_* failure (the interrupted file is segment 0, the
 *         rest segment 1 in its words).
 */
VELLARA_API int32_t joinResumedOutput(const VellaraResume* resume, VellaraJoinResult* result);

/* ---- Audio synchronisation ------------------------------------------------------------ */

/*
 * Lines up the inputs by their sound: each input's time shift is the seconds to skip at its
 * start so that all inputs start at the same instant (0 for the input that began last). The
 * media platform must be started (startDecoder) before processAudios.
 * A shift is measured from the input's own first picture, which lies after the file's first
 * sound when the sound starts first: that input's sound before its picture is not compared.
 *
 * Result codes of processAudios:
 *    0  every estimate is consistent
 *    1  some estimate lay at the edge of its range and was replaced by the cross-check
 *    2  reserved for an input graded implausible (not given at present)
 *   -1  some input is silent (no sound, unreadable, sound that starts more than maxSeconds before
 *       its picture, or a window under one second); its shift is 0
 *  103  there are no inputs (or no syncer)
 *  104  the working memory of the estimate could not be allocated; every shift is 0
 */

/**
 * Creates the syncer for a list of input videos; ignored while a syncer exists.
 * @param paths count zero-terminated UTF-16 paths (copied); a null entry is an input that
 *        cannot be opened; a null list with count > 0 creates no syncer.
 * @param count number of inputs.
 */
VELLARA_API void kynAudioSync(const char16_t* const* paths, uint32_t count);
/**
 * Decodes the start of every input's sound and estimates the shifts; replaces earlier shifts.
 * @param maxSeconds seconds of sound to read from each input's first picture (none if <= 0 or
 *        not finite).
 * @return the pass result code (above).
 */
VELLARA_API int32_t processAudios(float maxSeconds);
/**
 * @param index input position in the list given to kynAudioSync.
 * @return seconds to skip at the start of that input, >= 0; 0 with no syncer, before the first
 *         processAudios, or for an index outside the list.
 */
VELLARA_API float getAudioShiftAt(int32_t index);
/** Releases the syncer; does nothing without one. */
VELLARA_API void deleteSyncer(void);

/* ---- Sessions ---------------------------------------------------------------------------- */

/*
 * A session holds a rig, its CPU renderer and publishing settings, frame readers, an encoder
 * and a syncer of its own: the state that the exports above keep in the library's one default
 * session. A host that stitches two rigs at once makes a session for each and calls the
 * session_ exports, which do what their namesakes above do, on that session only. Different
 * sessions may be used on different threads at the same time; the calls on one session follow
 * the threading rules of their namesakes. The media platform (startDecoder) and the picture
 * holds (releasePicture) are the process's and serve every session. Sessions draw with the CPU
 * renderer: the GL exports work on the default session alone.
 * A handle that is not a live session is refused: each call then returns its failure value.
 */
typedef struct VellaraSession VellaraSession;

/** @return a new, empty session; null when memory ran out. */
VELLARA_API VellaraSession* createSession(void);
/**
 * Releases everything the session holds (its encoder is dropped without finishing its file:
 * call session_finalizeEncode first). No call on the session may be under way.
 * @return 1 released; 0 for a handle that is not a live session.
 */
VELLARA_API int32_t destroySession(VellaraSession* session);

/** eng_load on the session's rig. @return as eng_load; 2 (another number of images) for a handle that is not a session. */
VELLARA_API int32_t session_load(VellaraSession* session, const char* path, int32_t count, int32_t* order);

/** cpu_setThreads on the session's CPU renderer. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_cpu_setThreads(VellaraSession* session, int32_t count);
/** cpu_setFilter on the session's CPU renderer. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_cpu_setFilter(VellaraSession* session, int32_t filter);
/**
 * cpu_prepare for the session's rig, with its marks and nadir picture.
 * @return as cpu_prepare (1 also for a handle that is not a session).
 */
VELLARA_API int32_t session_cpu_prepare(VellaraSession* session, int32_t width, int32_t height, int32_t layout,
                                        float verticalScale);
/** cpu_render with the session's maps and gains. @return as cpu_render. */
VELLARA_API int32_t session_cpu_render(VellaraSession* session, const VellaraPicture* inputs, VellaraPicture* output);
/** cpu_clean on the session's CPU renderer. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_cpu_clean(VellaraSession* session);
/** eng_estimateGains for the session's rig. @return as eng_estimateGains (-1 for a handle that is not a session). */
VELLARA_API int32_t session_estimateGains(VellaraSession* session, const VellaraPicture* inputs, int32_t setCount,
                                          float* gains, int32_t gainCount);
/** cpu_setGains on the session's publishing settings. @return as cpu_setGains. */
VELLARA_API int32_t session_setGains(VellaraSession* session, const float* gains, int32_t count);
/** eng_setMarks on the session's publishing settings. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_setMarks(VellaraSession* session, int32_t logo, int32_t bands);
/** eng_setNadir on the session's publishing settings. @return as eng_setNadir (3 for a handle that is not a session). */
VELLARA_API int32_t session_setNadir(VellaraSession* session, const VellaraPicture* image, float sizeDegrees);

/** initFrameReaders on the session's readers. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_initFrameReaders(VellaraSession* session, int32_t count);
/** openFrameReader on the session's readers. @return as openFrameReader. */
VELLARA_API int32_t session_openFrameReader(VellaraSession* session, const char16_t* path, int32_t index);
/** getFrameReaderInfo on the session's readers. @return as getFrameReaderInfo. */
VELLARA_API int32_t session_getFrameReaderInfo(VellaraSession* session, int32_t index, VellaraVideoInfo* info);
/** readPicture on the session's readers; the picture is given back with releasePicture. */
VELLARA_API int32_t session_readPicture(VellaraSession* session, int32_t index, VellaraPicture* picture);
/** seekFrameReader on the session's readers. @return as seekFrameReader. */
VELLARA_API int32_t session_seekFrameReader(VellaraSession* session, int32_t index, double seconds);
/** deleteFrameReaders on the session's readers. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_deleteFrameReaders(VellaraSession* session);

/**
 * The settings of the session's next encoder: setEncoderLayout, setEncoderThreads,
 * setEncoderGrowingFile and setEncoderComment in one call.
 * @return 1, or 0 for a handle that is not a session or when memory ran out.
 */
VELLARA_API int32_t session_setEncoderSettings(VellaraSession* session, int32_t layout, int32_t flipped,
                                               int32_t threads, int32_t growing, const char* comment);
/** initEncoderAtRate on the session's encoder. @return as initEncoderAtRate. */
VELLARA_API int32_t session_initEncoderAtRate(VellaraSession* session, const char16_t* outputPath,
                                              int32_t width, int32_t height, int32_t rateNumerator,
                                              int32_t rateDenominator, int32_t keepFrameRate, int32_t codec,
                                              const char16_t* audioSourcePath, float audioStart, bool copyAac);
/** acquireEncoderPicture on the session's encoder. @return as acquireEncoderPicture. */
VELLARA_API int32_t session_acquireEncoderPicture(VellaraSession* session, VellaraPicture* picture);
/** encodePicture on the session's encoder. @return as encodePicture. */
VELLARA_API int32_t session_encodePicture(VellaraSession* session, VellaraPicture* picture);
/** finalizeEncode on the session's encoder. @return as finalizeEncode. */
VELLARA_API int32_t session_finalizeEncode(VellaraSession* session);
/** deleteEncoder on the session's encoder. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_deleteEncoder(VellaraSession* session);

/** kynAudioSync on the session's syncer. @return 1, or 0 for a handle that is not a session. */
VELLARA_API int32_t session_audioSync(VellaraSession* session, const char16_t* const* paths, uint32_t count);
/** processAudios on the session's syncer. @return as processAudios (103 for a handle that is not a session). */
VELLARA_API int32_t session_processAudios(VellaraSession* session, float maxSeconds);
/** getAudioShiftAt on the session's syncer. @return as getAudioShiftAt (0 for a handle that is not a session). */
VELLARA_API float session_getAudioShiftAt(VellaraSession* session, int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* VELLARA_ENGINE_H */
