/*
 * Forwards vector kernels to the Fortran BLAS, passing arguments by address as its calling
 * convention requires, and returns early for an empty vector so the library is not entered.
 */
#include "methods/mip/blas_level1.h"

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n,
            const double* alpha,
            const double* x,
            const int* incx,
            double* y,
            const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
int idamax_(const int* n, const double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
}

namespace varno {
namespace blas {

namespace {
// Needs storage of its own because the stride is passed by address.
constexpr int kUnitStride = 1;
}

double dot(int n, const double* x, const double* y) {
    if (n <= 0) return 0.0;
    return ddot_(&n, x, &kUnitStride, y, &kUnitStride);
}

void axpy(int n, double alpha, const double* x, double* y) {
    if (n <= 0) return;
    daxpy_(&n, &alpha, x, &kUnitStride, y, &kUnitStride);
}

void scale(int n, double alpha, double* x) {
    if (n <= 0) return;
    dscal_(&n, &alpha, x, &kUnitStride);
}

int indexOfMaxAbs(int n, const double* x) {
    if (n <= 0) return 0;
    return idamax_(&n, x, &kUnitStride);
}

// Strides let a matrix row be swapped: factorise passes the leading dimension, so consecutive
// elements lie one column apart.
void swap(int n, double* x, int incx, double* y, int incy) {
    if (n <= 0) return;
    dswap_(&n, x, &incx, y, &incy);
}

}  // namespace blas
}  // namespace varno
