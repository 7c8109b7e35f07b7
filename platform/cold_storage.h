// Zeroed static storage that a session touches little of, if any: large
// buffers of which a run uses the first bytes at most. The linker puts it
// after the rest of the program's zeroed storage (in the section x86-64
// keeps for large zeroed data), so that the small run states every session
// uses lie together, on few pages, rather than spread between the buffers.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define TAVI_COLD_STORAGE __attribute__((section(".lbss")))
#else
#define TAVI_COLD_STORAGE
#endif
