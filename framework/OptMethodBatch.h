#ifndef VARNO_FRAMEWORK_OPT_METHOD_BATCH_H
#define VARNO_FRAMEWORK_OPT_METHOD_BATCH_H

#include "base/varno_export.h"

// The table of designs a method hands to the evaluation callback. Each design has one value
// per problem variable and m + 1 responses: response 0 is the objective, response j + 1 belongs
// to constraint j. Every response has a value and a status byte (0 = valid, anything else =
// the evaluation of that response failed). Indices are the variable or response first, the
// design second; they are not range-checked. Use the value accessor that matches the
// variable's kind (integer, real or string).
class VARNO_API OptMethodBatch {
   public:
    virtual ~OptMethodBatch() {}
    virtual int getNumberOfDesigns() = 0;
    virtual int* intValue(const int& variable, const int& design) = 0;
    virtual double* doubleValue(const int& variable, const int& design) = 0;
    // The variable's own string: read only.
    virtual char* stringValue(const int& variable, const int& design) = 0;
    virtual double* responseValue(const int& response, const int& design) = 0;
    virtual char* responseStatus(const int& response, const int& design) = 0;
    // Second accessors of the same storage as responseValue and responseStatus.
    virtual double* responseValue2(const int& response, const int& design) = 0;
    virtual char* responseStatus2(const int& response, const int& design) = 0;
};

#endif
