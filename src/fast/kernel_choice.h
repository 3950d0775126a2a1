#pragma once

// Which kernels (kernels.h) this copy of the fast event source is built
// with: SSE2 where the target has it, else the scalar twins, which
// MARLIX_FORCE_FALLBACKS and MARLIX_SCALAR_KERNELS ask for. Everything of the
// fast event source that depends on the choice lives in the inline namespace
// MARLIX_FAST_NS, so that marlix::FastEvents names the build's own copy, and
// a second copy built with the scalar twins (the test binary has one) links
// beside the first: the tests run their tables against both.
#if defined(__SSE2__) && !defined(MARLIX_FORCE_FALLBACKS) && \
    !defined(MARLIX_SCALAR_KERNELS)
#define MARLIX_SSE2 1
#define MARLIX_FAST_NS fast_sse2
#else
#define MARLIX_FAST_NS fast_scalar
#endif
