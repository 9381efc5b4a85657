#ifndef VARNO_FRAMEWORK_FORTRAN_ARRAY_H
#define VARNO_FRAMEWORK_FORTRAN_ARRAY_H

#include <cassert>
#include <cstddef>

// Non-owning 1-based views over raw arrays, for the numerical cores that keep the classic
// Fortran conventions (1-based indices, column-major matrices with an explicit leading
// dimension). Bounds are asserted in debug and sanitizer builds only.
namespace varno {

template <typename T>
struct Vec1 {
    T* p = nullptr;
    int size = 0;  // number of elements; 0 leaves the upper bound unchecked

    Vec1() = default;
    Vec1(T* data, int count = 0) : p(data), size(count) {}
    T& operator()(int i) const {
        assert(p != nullptr && i >= 1 && (size == 0 || i <= size));
        return p[i - 1];
    }
    // The view of elements start, start+1, ... as a new 1-based vector.
    Vec1 from(int start) const { return Vec1(p + (start - 1), size == 0 ? 0 : size - start + 1); }
};

template <typename T>
struct ColMajor {
    T* p = nullptr;
    int ld = 0;    // leading dimension: the distance between two columns
    int cols = 0;  // number of columns; 0 leaves the column index unchecked

    ColMajor() = default;
    ColMajor(T* data, int leadingDimension, int columns = 0)
        : p(data), ld(leadingDimension), cols(columns) {}
    T& operator()(int i, int j) const {
        assert(p != nullptr && i >= 1 && i <= ld && j >= 1 && (cols == 0 || j <= cols));
        return p[(i - 1) + std::ptrdiff_t(j - 1) * ld];
    }
    // Column j as a 1-based vector of ld elements.
    Vec1<T> column(int j) const { return Vec1<T>(&(*this)(1, j), ld); }
};

}  // namespace varno

#endif
