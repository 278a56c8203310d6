// Clang's thread-safety analysis (-Wthread-safety): which lock guards which
// field, and which functions need it held. scripts/test.d/03-thread-safety
// compiles the core with it; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define TAVRIX_TSA(x) __attribute__((x))
#else
// Expands to nothing, so annotated code builds unchanged and must not rely on these macros for any
// locking at run time.
#define TAVRIX_TSA(x)
#endif

#define CAPABILITY(x) TAVRIX_TSA(capability(x))
#define SCOPED_CAPABILITY TAVRIX_TSA(scoped_lockable)
#define GUARDED_BY(x) TAVRIX_TSA(guarded_by(x))
// Guards what a pointer points to; GUARDED_BY covers the pointer itself.
#define PT_GUARDED_BY(x) TAVRIX_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) TAVRIX_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TAVRIX_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TAVRIX_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TAVRIX_TSA(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) TAVRIX_TSA(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TAVRIX_TSA(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) TAVRIX_TSA(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TAVRIX_TSA(release_shared_capability(__VA_ARGS__))
// For a release that may end either an exclusive or a shared hold.
#define RELEASE_GENERIC(...) TAVRIX_TSA(release_generic_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken, as in TRY_ACQUIRE(true).
#define TRY_ACQUIRE(...) TAVRIX_TSA(try_acquire_capability(__VA_ARGS__))
// The caller must not hold the lock, typically because the function takes it itself.
#define EXCLUDES(...) TAVRIX_TSA(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) TAVRIX_TSA(assert_capability(x))
#define RETURN_CAPABILITY(x) TAVRIX_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TAVRIX_TSA(no_thread_safety_analysis)
