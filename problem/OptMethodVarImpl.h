#ifndef VARNO_PROBLEM_OPT_METHOD_VAR_IMPL_H
#define VARNO_PROBLEM_OPT_METHOD_VAR_IMPL_H

#include "framework/varno_status.h"
#include "problem/OptMethodVar.h"

// Variable kinds as the methods and the batch see them.
constexpr int kVariableKindInteger = 0;
constexpr int kVariableKindReal = 1;
constexpr int kVariableKindString = 2;

// Kinds of real variables.
constexpr int kDoubleKindLowHigh = 0;
constexpr int kDoubleKindStepped = 1;
constexpr int kDoubleKindList = 2;

// The base of every variable implementation. Each variable is one axis of the normalized cube
// [-1, 1]^n; it maps its start value onto that axis and validates its own description.
class OptMethodVarImpl {
public:
    explicit OptMethodVarImpl(int kind) : kind(kind) {}
    virtual ~OptMethodVarImpl() {}
    virtual int checkVariable() = 0;
    virtual double getNormalizedStart() = 0;
    int getKind() const { return kind; }

private:
    int kind;
};

class OptMethodVarIntImpl : public OptMethodVarInt, public OptMethodVarImpl {
public:
    OptMethodVarIntImpl(int low, int high, int start, bool relaxable);
    int checkVariable() override;
    double getNormalizedStart() override;
    // Splits [-1, 1] into high - low + 1 equal cells and returns the value of x's cell.
    int fromNormalized(const double& x) const;
    int getLow() const { return low; }
    int getHigh() const { return high; }
    int getStart() const { return start; }
    bool isRelaxable() const { return relaxable; }

private:
    int low;
    int high;
    int start;
    bool relaxable;
};

class OptMethodVarDoubleImpl : public OptMethodVarDouble, public OptMethodVarImpl {
public:
    OptMethodVarDoubleImpl(int doubleKind, double start)
        : OptMethodVarImpl(kVariableKindReal), doubleKind(doubleKind), start(start) {}
    virtual double fromNormalized(const double& x) = 0;
    int getDoubleKind() const { return doubleKind; }
    double getStart() const { return start; }

private:
    int doubleKind;
    double start;
};

class OptMethodVarDoubleLowHighImpl : public OptMethodVarDoubleLowHigh,
                                      public OptMethodVarDoubleImpl {
public:
    OptMethodVarDoubleLowHighImpl(double low, double high, double start)
        : OptMethodVarDoubleLowHighImpl(kDoubleKindLowHigh, low, high, start) {}
    int checkVariable() override;
    double getNormalizedStart() override;
    double fromNormalized(const double& x) override;
    // The continuous mapping of [-1, 1] onto [low, high], without the virtual dispatch.
    double mapContinuous(double x) const { return ((1 - x) * low + (1 + x) * high) / 2; }
    double getLow() const { return low; }
    double getHigh() const { return high; }

protected:
    OptMethodVarDoubleLowHighImpl(int doubleKind, double low, double high, double start)
        : OptMethodVarDoubleImpl(doubleKind, start), low(low), high(high) {}

private:
    double low;
    double high;
};

class OptMethodVarDoubleSteppedImpl : public OptMethodVarDoubleStepped,
                                      public OptMethodVarDoubleLowHighImpl {
public:
    OptMethodVarDoubleSteppedImpl(double low, double high, double step, double start,
                                  bool relaxable)
        : OptMethodVarDoubleLowHighImpl(kDoubleKindStepped, low, high, start),
          step(step),
          relaxable(relaxable) {}
    int checkVariable() override;
    double fromNormalized(const double& x) override;
    double getStep() const { return step; }
    bool isRelaxable() const { return relaxable; }

private:
    double step;
    bool relaxable;
};

class OptMethodVarDoubleListImpl : public OptMethodVarDoubleList, public OptMethodVarDoubleImpl {
public:
    // Copies and sorts `count` values; a count of 0 or less stores an empty list.
    OptMethodVarDoubleListImpl(int count, const double* values, double start, bool relaxable);
    ~OptMethodVarDoubleListImpl() override;
    OptMethodVarDoubleListImpl(const OptMethodVarDoubleListImpl&) = delete;
    OptMethodVarDoubleListImpl& operator=(const OptMethodVarDoubleListImpl&) = delete;
    int checkVariable() override;
    double getNormalizedStart() override;
    double fromNormalized(const double& x) override;
    int getCount() const { return count; }
    const double* getValues() const { return values; }
    bool isRelaxable() const { return relaxable; }

private:
    int count;
    double* values;  // owned, ascending
    bool relaxable;
};

class OptMethodVarStringImpl : public OptMethodVarString, public OptMethodVarImpl {
public:
    // Copies and sorts `count` strings (a null array or entry gives ""). `start` is copied
    // unless null, which stores no start; `startAtFirst` takes the first sorted string instead.
    OptMethodVarStringImpl(int count, char* const* values, const char* start,
                           bool startAtFirst = false);
    ~OptMethodVarStringImpl() override;
    OptMethodVarStringImpl(const OptMethodVarStringImpl&) = delete;
    OptMethodVarStringImpl& operator=(const OptMethodVarStringImpl&) = delete;
    int checkVariable() override;
    double getNormalizedStart() override;
    // The variable's own string of x's cell (not a copy).
    const char* fromNormalized(const double& x) const;
    int getCount() const { return count; }
    char* const* getValues() const { return values; }
    const char* getStart() const { return start; }

private:
    int count;
    // Frees the strings; safe on a partly constructed variable.
    void releaseStrings();
    char** values;  // owned strings, ascending by strcmp
    char* start;    // owned, may be null
};

#endif
