#ifndef VARNO_METHODS_MIP_BFGS_UPDATE_H
#define VARNO_METHODS_MIP_BFGS_UPDATE_H

#include "framework/fortran_array.h"

namespace varno {

// Damped BFGS update (Powell) of the n x n block of B, with s the last step and y the change
// of the Lagrangian's gradient along it. With sBs = s'Bs and sy = s'y: when sy falls below
// kBfgsDampingThreshold sBs, y is replaced by eta = theta y + (1 - theta) Bs with theta chosen
// so that s'eta = kBfgsDampingThreshold sBs; then
//   B <- B - (Bs)(Bs)'/sBs + eta eta'/s'eta,
// which satisfies B_new s = eta and keeps B positive definite. A zero step leaves B unchanged.
constexpr double kBfgsDampingThreshold = 0.2;

void dampedBfgsUpdate(int n, ColMajor<double> B, const double* s, const double* y);

}  // namespace varno

#endif
