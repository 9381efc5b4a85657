#ifndef VARNO_FRAMEWORK_F2C_IO_H
#define VARNO_FRAMEWORK_F2C_IO_H

// libf2c's formatted I/O and real-power routines. Debian's f2c.h declares the types but not
// these functions.
#include <f2c.h>

// f2c.h defines these as macros, which would break the standard library's functions of the
// same names in any file that includes this one.
#undef abs
#undef min
#undef max
#undef dabs
#undef dmin
#undef dmax

extern "C" {
integer f_open(olist*);
integer f_clos(cllist*);
integer s_wsfe(cilist*);
integer do_fio(ftnint*, char*, ftnlen);
integer e_wsfe(void);
double pow_dd(doublereal*, doublereal*);
}

#endif
