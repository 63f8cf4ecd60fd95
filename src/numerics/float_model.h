// The floating-point model every source of the plant needs: each operation
// rounded to double in the order written, no fast-math. A compiler set up
// otherwise would build a plant with other results (with x87 excess
// precision, numerics::exp(1) comes out as 2.7158535266323516), so such a
// build stops here, whatever build system drives it. The project's CMake
// gives the right flags (-ffp-contract=off -fno-fast-math, and SSE2 on
// 32-bit x86); every model, numerics, control, session and API source
// includes this header, directly or through data_store.h, error_free.h,
// exact_math.h, range_check.h, design.h or change.h.
#pragma once

#include <cfloat>

#if defined(__FAST_MATH__)
#error "the plant needs exact IEEE arithmetic: build without -ffast-math or -Ofast (add -fno-fast-math)"
#endif

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the plant needs every double operation rounded to double (FLT_EVAL_METHOD 0): on x86 use SSE2 (-msse2 -mfpmath=sse), not the x87 unit"
#endif
