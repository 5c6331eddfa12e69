// Spinlocks and mutexes on C library mutexes. The owner field lets the bench
// report what lockdep and mutex debugging would: recursive locking (a
// certain deadlock, so the run ends) and unlocking a lock the caller does
// not hold. The calls the modules do not make abort.
#include <cstdio>
#include <string>

#include "context.hpp"
#include "reports.hpp"

#include <sim/hooks.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>

namespace {

using panel::sim::detail::report;
using panel::sim::detail::this_owner;

// Relaxed order is enough: a thread only compares the value with its own id, which no other thread
// stores. Atomic access is still needed because check_not_recursive reads the field before the
// lock is held.
int owner_of(const int *owner) { return __atomic_load_n(owner, __ATOMIC_RELAXED); }
void set_owner(int *owner, int value) { __atomic_store_n(owner, value, __ATOMIC_RELAXED); }

// Has to run before pthread_mutex_lock, which could block for good on a lock the caller already
// holds and leave nothing reported.
void check_not_recursive(const int *owner, const char *kind, const char *name)
{
    if (owner_of(owner) == this_owner()) {
        std::string what = std::string("recursive locking of ") + kind + " " + name;
        sim_bug(__FILE__, __LINE__, what.c_str());
    }
}

// On false the caller returns at once, so the real holder's mutex and owner field stay untouched.
bool check_owned(const int *owner, const char *kind, const char *name)
{
    if (owner_of(owner) == this_owner())
        return true;
    report(std::string("BUG: unlocking ") + kind + " " + name + " that this thread does not hold");
    return false;
}

} // namespace

extern "C" void spin_lock_init(spinlock_t *lock)
{
    (void)lock;
    sim_unreachable("spin_lock_init");
}

extern "C" void spin_lock(spinlock_t *lock)
{
    check_not_recursive(&lock->owner, "spinlock", lock->name);
    pthread_mutex_lock(&lock->lock);
    set_owner(&lock->owner, this_owner());
    // Paired with the enable in spin_unlock. mutex_lock has no such call, because the holder of a
    // mutex may sleep.
    sim_preempt_disable();
}

extern "C" int spin_trylock(spinlock_t *lock)
{
    (void)lock;
    sim_unreachable("spin_trylock");
}

extern "C" void spin_unlock(spinlock_t *lock)
{
    if (!check_owned(&lock->owner, "spinlock", lock->name))
        return;
    // Cleared while the mutex is still held. After the release another thread could already have
    // stored its id, and a late 0 would wipe it out and make that thread's own unlock look wrong.
    set_owner(&lock->owner, 0);
    sim_preempt_enable();
    pthread_mutex_unlock(&lock->lock);
}

extern "C" void mutex_init(struct mutex *lock)
{
    (void)lock;
    sim_unreachable("mutex_init");
}

extern "C" void mutex_destroy(struct mutex *lock)
{
    (void)lock;
    sim_unreachable("mutex_destroy");
}

extern "C" void mutex_lock(struct mutex *lock)
{
    // Checked on every call, so a lock taken in atomic context shows up even when nobody contends
    // for it.
    sim_might_sleep("mutex_lock");
    check_not_recursive(&lock->owner, "mutex", lock->name);
    pthread_mutex_lock(&lock->lock);
    set_owner(&lock->owner, this_owner());
}

extern "C" int mutex_lock_interruptible(struct mutex *lock)
{
    (void)lock;
    sim_unreachable("mutex_lock_interruptible");
}

extern "C" int mutex_trylock(struct mutex *lock)
{
    (void)lock;
    sim_unreachable("mutex_trylock");
}

extern "C" void mutex_unlock(struct mutex *lock)
{
    if (!check_owned(&lock->owner, "mutex", lock->name))
        return;
    set_owner(&lock->owner, 0);
    pthread_mutex_unlock(&lock->lock);
}

extern "C" int mutex_is_locked(struct mutex *lock)
{
    (void)lock;
    sim_unreachable("mutex_is_locked");
}
