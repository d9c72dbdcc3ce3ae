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

/* ---- Engine --------------------------------------------------------------------------- */

/* ---- Decoding ------------------------------------------------------------------------- */

/* ---- Encoding ------------------------------------------------------------------------- */

/* ---- Audio synchronisation ------------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VELLARA_ENGINE_H */
