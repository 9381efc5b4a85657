#ifndef VARNO_BASE_ARRAY_UTILS_H
#define VARNO_BASE_ARRAY_UTILS_H

// Small owned-array helpers shared by the methods; arrays are plain new[] allocations so that
// work arrays can be handed to the numerical cores as raw pointers.
namespace varno {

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

// `rows` arrays of `columns` elements each.
template <typename T>
T** allocRows(int rows, int columns) {
    T** array = new T*[rows > 0 ? rows : 0]();
    for (int i = 0; i < rows; ++i) array[i] = allocArray<T>(columns);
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
