#ifndef VARNO_FRAMEWORK_ARRAY_UTILS_H
#define VARNO_FRAMEWORK_ARRAY_UTILS_H

#include <cstdint>
#include <limits>
#include <new>

// Small owned-array helpers shared by the methods; arrays are plain new[] allocations so that
// work arrays can be handed to the numerical cores as raw pointers.
namespace varno {

// An element count computed in 64 bits, returned as the int the arrays are indexed by. A count
// beyond the int range could not be addressed: it fails as an allocation does, with
// std::bad_alloc, which a method's run reports as a memory allocation failure.
inline int addressableCount(std::int64_t count) {
    if (count > std::numeric_limits<int>::max()) throw std::bad_alloc();
    return static_cast<int>(count);
}

template <typename T>
T* allocArray(int count) {
    return new T[count > 0 ? count : 0]();
}

template <typename T>
T* allocArray(int count, const T& value) {
    T* array = allocArray<T>(count);
    for (int i = 0; i < count; ++i) array[i] = value;
    return array;
}

template <typename T>
void freeArray(T*& array) {
    delete[] array;
    array = nullptr;
}

// `rows` arrays of `columns` elements each. When an allocation fails, the rows allocated so far
// are freed before std::bad_alloc leaves, so a caller that holds nothing yet loses nothing.
template <typename T>
T** allocRows(int rows, int columns) {
    T** array = new T*[rows > 0 ? rows : 0]();
    try {
        for (int i = 0; i < rows; ++i) array[i] = allocArray<T>(columns);
    } catch (...) {
        for (int i = 0; i < rows; ++i) delete[] array[i];
        delete[] array;
        throw;
    }
    return array;
}

template <typename T>
void freeRows(T**& array, int rows) {
    if (array == nullptr) return;
    for (int i = 0; i < rows; ++i) delete[] array[i];
    delete[] array;
    array = nullptr;
}

// Constructs an object for a factory without letting an exception leave the library:
// a failed allocation gives null.
template <typename T, typename... Args>
T* createNoThrow(Args&&... args) {
    try {
        return new T(static_cast<Args&&>(args)...);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace varno

#endif
