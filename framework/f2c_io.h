#ifndef VARNO_FRAMEWORK_F2C_IO_H
#define VARNO_FRAMEWORK_F2C_IO_H

// libf2c's formatted sequential output on numbered units and its real power. The
// distribution's f2c.h declares the control-block types but not these functions, and it
// defines function-like macros (abs, min, max, ...) that would break C++ code, so they are
// removed right after the include.
#include <f2c.h>

#undef abs
#undef dabs
#undef min
#undef max
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set

#include <mutex>

// libf2c keeps the state of a formatted write in globals: one write at a time in the process,
// whichever method's thread makes it.
inline std::mutex& f2cOutputLock() {
    static std::mutex lock;
    return lock;
}

extern "C" {
integer f_open(olist* a);
integer f_clos(cllist* a);
integer s_wsfe(cilist* a);
integer do_fio(ftnint* number, char* ptr, ftnlen len);
integer e_wsfe(void);
double pow_dd(doublereal* ap, doublereal* bp);
}

#endif
