// The diagnostic ring every layer records into: a fixed number of entries (a
// power of two), a 64-bit count of entries ever recorded, entry number s in
// slot s mod N, and readers that see the newest entries in order.
//
// Two forms share the same operations:
//   DiagRing<T, N>      owns its entries and its counter. The entries are
//                       allocated by the first record (or by reserve()), so a
//                       ring nobody records into costs one pointer.
//   DiagRingOver<T, N>  works on entries and a counter that are C globals
//                       other modules and generated code read by name: a
//                       fixed array, or a pointer the first record allocates.
//
// Everything is plain data with trivial destructors, so rings can sit on the
// guest paths that longjmp escapes cross. Not thread-safe: each ring has one
// recording thread.
#ifndef PSX_DIAG_RING_CPP_H
#define PSX_DIAG_RING_CPP_H

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/core/psx_types.h"

namespace psx {

// Where sequence numbers live in a ring of N entries.
template <u32 N>
struct RingIndex {
    static_assert(N > 0 && (N & (N - 1)) == 0, "a diagnostic ring holds a power of two of entries");
    static constexpr u32 kCapacity = N;

    static constexpr u32 slot(u64 seq) { return (u32)(seq & (N - 1)); }
    // Entries still held after `total` records.
    static constexpr u64 held(u64 total) { return total < N ? total : N; }
    // Sequence number of the oldest entry still held.
    static constexpr u64 oldest(u64 total) { return total - held(total); }
    // Whether entry `seq` has been recorded and not yet overwritten.
    static constexpr bool holds(u64 total, u64 seq) { return seq < total && total - seq <= N; }
    // First sequence number of the newest n entries held (fewer when fewer
    // are held), so [tail_start, total) lists them oldest first.
    static constexpr u64 tail_start(u64 total, u64 n) { return total - (n < held(total) ? n : held(total)); }
};

// A slot handed out by record(): entry is null when nothing could be recorded.
template <typename T>
struct RingSlot {
    T* entry;
    u64 seq;
};

// The operations, over the entries and the counter its Derived form keeps.
template <typename Derived, typename T, u32 N>
class DiagRingOps {
    static_assert(std::is_trivially_copyable_v<T>, "ring entries are copied as bytes");

public:
    using Index = RingIndex<N>;
    static constexpr u32 kCapacity = N;

    // Takes the next sequence number and returns its slot, allocating the
    // entries first. The slot still holds whatever was there; the caller
    // fills it. When the entries cannot be allocated nothing is counted.
    RingSlot<T> record() {
        T* e = entries();
        if (!e) return {nullptr, counter()};
        const u64 seq = counter()++;
        return {e + Index::slot(seq), seq};
    }

    // Allocates the entries now (rings that allocate when armed). False when
    // there is no memory for them.
    bool reserve() { return entries() != nullptr; }
    bool allocated() const { return self().storage() != nullptr; }

    // Entries recorded since the start or the last clear.
    u64 total() const { return counter(); }
    u64 held() const { return allocated() ? Index::held(counter()) : 0; }
    bool holds(u64 seq) const { return allocated() && Index::holds(counter(), seq); }
    u64 tail_start(u64 n) const { return Index::tail_start(counter(), allocated() ? n : 0); }
    // The slot the next record goes into.
    u32 next_slot() const { return Index::slot(counter()); }

    // The entry of sequence number seq, or null when it is not held.
    T* at(u64 seq) { return holds(seq) ? self().storage() + Index::slot(seq) : nullptr; }
    const T* at(u64 seq) const { return holds(seq) ? self().storage() + Index::slot(seq) : nullptr; }

    // The entry `back` places before the newest (0 = the newest), or null.
    T* newest(u64 back = 0) { return back < counter() ? at(counter() - 1 - back) : nullptr; }
    const T* newest(u64 back = 0) const { return back < counter() ? at(counter() - 1 - back) : nullptr; }

    // Whatever slot (index mod N) holds, recorded or stale; null before the
    // entries exist. For readers specified by slot rather than by sequence.
    T* slot(u64 index) { return allocated() ? self().storage() + Index::slot(index) : nullptr; }
    const T* slot(u64 index) const { return allocated() ? self().storage() + Index::slot(index) : nullptr; }

    // The entries as an array of N slots (null before the first record), for
    // interfaces that hand the whole ring out.
    T* data() { return self().storage(); }
    const T* data() const { return self().storage(); }

    // Copies the newest n entries, oldest first; n is limited to what the
    // ring holds. Returns the number copied (0 for a null array).
    u32 copy_newest(T* out, u32 n) const {
        if (!out || n == 0 || !allocated()) return 0;
        const u64 first = Index::tail_start(counter(), n);
        u32 k = 0;
        for (u64 s = first; s < counter(); ++s) std::memcpy(&out[k++], self().storage() + Index::slot(s), sizeof(T));
        return k;
    }

    // Counter to 0 and every entry zeroed (entries not yet allocated stay so).
    void clear() {
        counter() = 0;
        if (T* e = self().storage()) std::memset(static_cast<void*>(e), 0, sizeof(T) * N);
    }
    // Counter to 0, entries left as they are.
    void restart() { counter() = 0; }
    // Counter to 0 and the entries freed, as before the first record (an
    // owned or lazily allocated ring; a fixed array is only cleared).
    void release() {
        T** where = self().storage_slot();
        if (self().owns_storage()) {
            std::free(*where);
            *where = nullptr;
            counter() = 0;
        } else {
            clear();
        }
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    u64& counter() { return self().seq_ref(); }
    u64 counter() const { return self().seq_value(); }

    T* entries() {
        T* e = self().storage();
        return e ? e : allocate();
    }
    __attribute__((noinline, cold)) T* allocate() {
        T** where = self().storage_slot();
        if (!*where) *where = static_cast<T*>(std::calloc(N, sizeof(T)));
        return *where;
    }
};

template <typename T, u32 N>
class DiagRing : public DiagRingOps<DiagRing<T, N>, T, N> {
public:
    constexpr DiagRing() = default;
    DiagRing(const DiagRing&) = delete;
    DiagRing& operator=(const DiagRing&) = delete;

private:
    friend class DiagRingOps<DiagRing<T, N>, T, N>;
    T* storage() const { return entries_; }
    T** storage_slot() { return &entries_; }
    bool owns_storage() const { return true; }
    u64& seq_ref() { return seq_; }
    u64 seq_value() const { return seq_; }

    T* entries_ = nullptr;
    u64 seq_ = 0;
};

template <typename T, u32 N>
class DiagRingOver : public DiagRingOps<DiagRingOver<T, N>, T, N> {
public:
    // A fixed array of N entries.
    constexpr DiagRingOver(T (&entries)[N], u64& seq) : fixed_(entries), lazy_(nullptr), seq_(&seq) {}
    // A pointer to N entries that the first record allocates.
    constexpr DiagRingOver(T*& entries, u64& seq) : fixed_(nullptr), lazy_(&entries), seq_(&seq) {}
    DiagRingOver(const DiagRingOver&) = delete;
    DiagRingOver& operator=(const DiagRingOver&) = delete;

private:
    friend class DiagRingOps<DiagRingOver<T, N>, T, N>;
    T* storage() const { return fixed_ ? fixed_ : *lazy_; }
    T** storage_slot() { return fixed_ ? &fixed_ : lazy_; }
    bool owns_storage() const { return fixed_ == nullptr; }
    u64& seq_ref() { return *seq_; }
    u64 seq_value() const { return *seq_; }

    T* fixed_;
    T** lazy_;
    u64* seq_;
};

}  // namespace psx

#endif
