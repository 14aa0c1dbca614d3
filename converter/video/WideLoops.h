#pragma once
// Wider vectors where the processor has them; the arithmetic is the same (no
// fused multiply-add), so every machine gets the same pixels. ThreadSanitizer
// builds keep one version: its instrumented ifunc resolvers run before the
// sanitizer's runtime is up and crash the program at load.
#if defined(__SANITIZE_THREAD__)
#define QUON_VIDEO_WIDE_LOOPS
#else
#define QUON_VIDEO_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#endif
