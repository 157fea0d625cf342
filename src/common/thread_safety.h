#pragma once
// Clang's thread-safety attributes: which lock guards a field, which lock a function
// needs or must not hold, which objects are locks and guards. The Clang lane of the build
// checks them with -Wthread-safety; under GCC they compile away.
#if defined(__clang__)
#define RV_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define RV_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) RV_THREAD_ATTRIBUTE(capability(name))
// A guard: acquires in its constructor what it releases in its destructor.
#define SCOPED_CAPABILITY RV_THREAD_ATTRIBUTE(scoped_lockable)
// A field read or written only under the lock.
#define GUARDED_BY(lock) RV_THREAD_ATTRIBUTE(guarded_by(lock))
// A pointer whose target is read or written only under the lock.
#define PT_GUARDED_BY(lock) RV_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// A function the caller calls holding the lock (the …Locked helpers).
#define REQUIRES(...) RV_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) RV_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
// A function the caller must not call holding the lock (it takes it, or waits for what
// needs it).
#define EXCLUDES(...) RV_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) RV_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) RV_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) RV_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) RV_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) RV_THREAD_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) RV_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// The lock a function returns a reference to.
#define RETURN_CAPABILITY(lock) RV_THREAD_ATTRIBUTE(lock_returned(lock))
// Tells the analysis that the lock is held here (a lock taken by a helper it cannot see).
#define ASSERT_CAPABILITY(lock) RV_THREAD_ATTRIBUTE(assert_capability(lock))
// A function whose locking the analysis cannot follow; each use says why.
#define NO_THREAD_SAFETY_ANALYSIS RV_THREAD_ATTRIBUTE(no_thread_safety_analysis)
