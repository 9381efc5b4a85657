#ifndef VARNO_METHODS_MIP_BLAS_LEVEL1_H
#define VARNO_METHODS_MIP_BLAS_LEVEL1_H

// Thin named wrappers over the BLAS level-1 kernels the QP solver uses (unit strides).
namespace varno {
namespace blas {

double dot(int n, const double* x, const double* y);
void axpy(int n, double alpha, const double* x, double* y);  // y += alpha x
void scale(int n, double alpha, double* x);                  // x *= alpha
int indexOfMaxAbs(int n, const double* x);                   // 1-based, 0 when n < 1
void swap(int n, double* x, int incx, double* y, int incy);

}  // namespace blas
}  // namespace varno

#endif
