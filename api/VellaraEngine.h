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

/* ---- Rig ------------------------------------------------------------------------------ */

/**
 * Reads a camera-rig project (a path ending in "pts" or "pto", case-sensitive), prepares
 * the rig and builds every camera's lookup texture; a loaded rig is released first. Needs
 * the host's GL context current.
 * @param path  the project file.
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
/** Releases the loaded rig and every engine GL object; a second call does nothing. */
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
 * target; selects no program, clears nothing, keeps the caller's framebuffer binding.
 * @param textures left, middle and right sources, then the target
 */
VELLARA_API void stitch(const uint32_t* textures);

/* ---- Decoding ------------------------------------------------------------------------- */

/* ---- Encoding ------------------------------------------------------------------------- */

/* ---- Audio synchronisation ------------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VELLARA_ENGINE_H */
