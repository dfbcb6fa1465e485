#pragma once

// GCC 12's optimiser takes some reads that std::optional's engaged flag guards for reads of
// an uninitialised value (GCC bug 105562). The few functions it misjudges are wrapped in
// these two; every other function keeps the warning, and other compilers see nothing.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#define QV_BEGIN_GUARDED_OPTIONAL_READS                                                                                \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define QV_END_GUARDED_OPTIONAL_READS _Pragma("GCC diagnostic pop")
#else
#define QV_BEGIN_GUARDED_OPTIONAL_READS
#define QV_END_GUARDED_OPTIONAL_READS
#endif
