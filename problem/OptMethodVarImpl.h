#ifndef VARNO_PROBLEM_OPT_METHOD_VAR_IMPL_H
#define VARNO_PROBLEM_OPT_METHOD_VAR_IMPL_H

#include <cassert>
#include <cstdint>

#include "base/varno_status.h"
#include "problem/OptMethodVar.h"

// Variable kinds as the methods and the batch see them. A switch over a kind names every
// kind and has no default, so that the compiler finds each one a new kind must reach.
enum class VariableKind : std::int32_t { Integer = 0, Real = 1, String = 2 };

// Kinds of real variables.
enum class DoubleKind : std::int32_t { LowHigh = 0, Stepped = 1, List = 2 };

// The kind codes of the interface (getVariableKind: 0 integer, 1 real, 2 string) are the
// enumerators' values; these two are the only conversions between codes and kinds.
constexpr int variableKindCode(VariableKind kind) { return static_cast<int>(kind); }
inline VariableKind variableKindFromCode(int code) {
    const auto kind = static_cast<VariableKind>(code);
    switch (kind) {
        case VariableKind::Integer:
        case VariableKind::Real:
        case VariableKind::String:
            return kind;
    }
    // Every code comes from a variable's own kind.
    assert(!"not a variable kind code");
    return kind;
}

// The base of every variable implementation. Each variable is one axis of the normalized cube
// [-1, 1]^n; it maps its start value onto that axis and validates its own description.
class OptMethodVarImpl {
   public:
    explicit OptMethodVarImpl(VariableKind kind) : kind(kind) {}
    virtual ~OptMethodVarImpl() {}
    virtual int checkVariable() = 0;
    virtual double getNormalizedStart() = 0;
    VariableKind getKind() const { return kind; }

   private:
    VariableKind kind;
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
    OptMethodVarDoubleImpl(DoubleKind doubleKind, double start)
        : OptMethodVarImpl(VariableKind::Real), doubleKind(doubleKind), start(start) {}
    virtual double fromNormalized(const double& x) = 0;
    DoubleKind getDoubleKind() const { return doubleKind; }
    double getStart() const { return start; }

   private:
    DoubleKind doubleKind;
    double start;
};

class OptMethodVarDoubleLowHighImpl : public OptMethodVarDoubleLowHigh,
                                      public OptMethodVarDoubleImpl {
   public:
    OptMethodVarDoubleLowHighImpl(double low, double high, double start)
        : OptMethodVarDoubleLowHighImpl(DoubleKind::LowHigh, low, high, start) {}
    int checkVariable() override;
    double getNormalizedStart() override;
    double fromNormalized(const double& x) override;
    // The continuous mapping of [-1, 1] onto [low, high], without the virtual dispatch.
    double mapContinuous(double x) const { return ((1 - x) * low + (1 + x) * high) / 2; }
    double getLow() const { return low; }
    double getHigh() const { return high; }

   protected:
    OptMethodVarDoubleLowHighImpl(DoubleKind doubleKind, double low, double high, double start)
        : OptMethodVarDoubleImpl(doubleKind, start), low(low), high(high) {}

   private:
    double low;
    double high;
};

class OptMethodVarDoubleSteppedImpl : public OptMethodVarDoubleStepped,
                                      public OptMethodVarDoubleLowHighImpl {
   public:
    OptMethodVarDoubleSteppedImpl(
        double low, double high, double step, double start, bool relaxable)
        : OptMethodVarDoubleLowHighImpl(DoubleKind::Stepped, low, high, start),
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
    OptMethodVarStringImpl(int count,
                           char* const* values,
                           const char* start,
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
