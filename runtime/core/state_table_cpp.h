// Module state listed once.
//
// A module whose state is reset or saved in a snapshot lists its variables in
// one X-macro table, one row per variable:
//
//     X(int, gp0_state, GP0_COMMAND)
//     X(u32[16], gp0_cmd_buf, 0)
//
// The first three columns are the type (an array type may be written as it
// is), the name and the reset value; a module may add columns of its own
// (a validation range, when it is reset). The module expands its table with
// the macros below into its definitions and declarations, its reset, and the
// field walk of its snapshot block, so a variable added to the table is
// defined, reset and saved in one step, and none can be forgotten in one list.
// The order of the rows is the order of the fields in the snapshot block.
//
// The variables stay plain globals (with C linkage where generated code reads
// them): the tables only generate code, they add nothing to a hot path.
// Everything here is free of destructors, for the longjmp paths.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "runtime/core/snap_pack_cpp.h"

namespace psx {

// Lets a table row name an array type: state_t<u32[16]> name declares an array.
template <typename T>
using state_t = T;

// A record's snap_fields takes the record writable (reader) or const
// (writer): `record_of<Rec> auto& r` accepts both.
template <typename C, typename Rec>
concept record_of = std::is_same_v<std::remove_const_t<C>, Rec>;

// Reset of a scalar; an array gets the value in every element.
template <typename T, typename V>
void state_reset(T& v, const V& init) {
    v = (T)init;
}
template <typename T, size_t N, typename V>
void state_reset(T (&a)[N], const V& init) {
    for (T& e : a) state_reset(e, init);
}

// Copy of a scalar or an array (plain arrays do not assign).
template <typename T>
void state_copy(T& dst, const T& src) {
    dst = src;
}
template <typename T, size_t N>
void state_copy(T (&dst)[N], const T (&src)[N]) {
    for (size_t i = 0; i < N; i++) state_copy(dst[i], src[i]);
}

// A validation column: the inclusive range a snapshot reader accepts, or
// any value.
struct SnapBound {
    i64 lo, hi;
    bool any;
};

// Checks a decoded field against its bound; an array element by element,
// each named as name[k].
template <typename T>
bool state_check(SnapCheck& check, const char* name, const T& v, SnapBound b) {
    if (b.any) return true;
    // A record's members are checked by its module; a range cannot apply.
    if constexpr (std::is_class_v<T>) return check.require(name, 0, false, "SNAP_ANY (a record has no range)");
    else return check.range(name, (i64)v, b.lo, b.hi);
}
template <typename T, size_t N>
bool state_check(SnapCheck& check, const char* name, const T (&a)[N], SnapBound b) {
    if (b.any) return true;
    bool all = true;
    char element[64];
    for (size_t k = 0; k < N; k++) {
        std::snprintf(element, sizeof element, "%s[%zu]", name, k);
        all = state_check(check, element, a[k], b) && all;
    }
    return all;
}

}  // namespace psx

// Values of a validation column.
#define SNAP_RANGE(lo, hi) (psx::SnapBound{(i64)(lo), (i64)(hi), false})
#define SNAP_ANY (psx::SnapBound{0, 0, true})

// Expanders for the first three columns; further columns are ignored.
//
// The static definition takes the reset value, so the state is as after a
// reset before the first one runs (arrays: the value lands in element 0 and
// the rest are zero, so an array's reset value should be 0).
#define PSX_STATE_DEFINE(type, name, reset, ...) psx::state_t<type> name{reset};
#define PSX_STATE_DECLARE(type, name, ...) extern psx::state_t<type> name;
#define PSX_STATE_RESET(type, name, reset, ...) psx::state_reset(name, reset);

// A snapshot reader validates a whole block before it changes anything, so it
// decodes into a record with one member per row (PSX_STATE_MEMBER), checks the
// record and only then commits it. Capture and commit copy between the record
// named `rec` and the globals; the walk hands each member of `rec` in table
// order to `io`, a SnapPut or SnapGet (snap_pack_cpp.h).
#define PSX_STATE_MEMBER(type, name, ...) psx::state_t<type> name;
#define PSX_STATE_CAPTURE(type, name, ...) psx::state_copy(rec.name, name);
#define PSX_STATE_COMMIT(type, name, ...) psx::state_copy(name, rec.name);
#define PSX_STATE_WALK(type, name, ...) io(rec.name);
// For a table whose fourth column is a validation range: checks every row of
// `rec` with SnapCheck `check`, keeping the first failure, and clears `ok` on
// any. A bound may name another member of `rec`.
#define PSX_STATE_CHECK(type, name, reset, bound, ...) ok = psx::state_check(check, #name, rec.name, bound) && ok;
