#ifndef VARNO_FRAMEWORK_OPT_METHOD_BATCH_IMPL_H
#define VARNO_FRAMEWORK_OPT_METHOD_BATCH_IMPL_H

#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatch.h"
#include "problem/OptMethodVarImpl.h"

// The batch a method owns: one typed column per variable (int, double or char*) and a value
// and a status array per response, each of `capacity` designs. Storage only grows, at least
// doubling, so a steady run allocates only when a step needs more designs than ever before.
// Final: the methods and the shared evaluation path hold it by its own type, so that their
// calls of the accessors are resolved and inlined at compile time.
class OptMethodBatchImpl final : public OptMethodBatch {
   public:
    OptMethodBatchImpl(OptBaseMethodImpl* method,
                       const int& numberOfVariables,
                       const int& numberOfResponses);
    ~OptMethodBatchImpl() override;
    OptMethodBatchImpl(const OptMethodBatchImpl&) = delete;
    OptMethodBatchImpl& operator=(const OptMethodBatchImpl&) = delete;

    int getNumberOfDesigns() override { return numberOfDesigns; }
    int* intValue(const int& variable, const int& design) override {
        return &static_cast<int*>(columns[variable])[design];
    }
    double* doubleValue(const int& variable, const int& design) override {
        return &static_cast<double*>(columns[variable])[design];
    }
    char* stringValue(const int& variable, const int& design) override {
        return static_cast<char**>(columns[variable])[design];
    }
    double* responseValue(const int& response, const int& design) override {
        return &responseValues[response][design];
    }
    char* responseStatus(const int& response, const int& design) override {
        return &responseStatuses[response][design];
    }
    double* responseValue2(const int& response, const int& design) override {
        return responseValue(response, design);
    }
    char* responseStatus2(const int& response, const int& design) override {
        return responseStatus(response, design);
    }

    // Makes the batch hold `count` designs and marks all their responses valid; values already
    // stored are kept. Inline: annealing resizes its batch of one before every evaluation.
    inline void resize(const int& count);
    // Stores the value of `variable` at the normalized coordinate x in [-1, 1]. Inline: the
    // methods call it for every coordinate of every design.
    inline void setNormalizedValue(int variable, int design, double x);
    // setNormalizedValue(j, d, rows[d][j]) for every variable j and design d < count.
    void setNormalizedRows(const double* const* rows, const int& count);

    // The result batch of a method searching in normalized coordinates: one design, the given
    // point's values.
    OptMethodBatchImpl* holdSingleDesign(const double* normalized);

    int getCapacity() const { return capacity; }
    int getNumberOfVariables() const { return numberOfVariables; }
    int getNumberOfResponses() const { return numberOfResponses; }
    // Kind code of the variable's column (0 integer, 1 real, 2 string).
    int getVariableKind(int variable) const { return variableKindCode(variableKinds[variable]); }
    // Slot where a string variable's value lives, for callers that store a string pointer.
    char** stringSlot(int variable, int design) {
        return &static_cast<char**>(columns[variable])[design];
    }

   private:
    // What the batch keeps for a variable of one kind, one specialization per kind below the
    // class: the Element its column holds, the implementation class (Variable) whose mapping
    // gives the values and the typed array that holds it, whether the column's entries point
    // into the variable (then they must not outlive it), and the value at a normalized
    // coordinate.
    template <VariableKind kind>
    struct KindColumn;
    // The batch's one switch over variable kinds: calls visit(KindColumn<kind>{}). Everything
    // the batch does by kind (allocate, grow, free, bind, convert) goes through it.
    template <typename Visit>
    static void forKind(VariableKind kind, Visit&& visit);
    template <typename Column>
    typename Column::Element* columnOf(int variable) const {
        return static_cast<typename Column::Element*>(columns[variable]);
    }

    // Reads every variable's kind and typed object from the method's problem. A column whose
    // kind changed gets fresh storage of its new type; a column of pointers into variables is
    // cleared, since its entries may point into a variable that has been replaced and
    // destroyed.
    void bindVariables();
    // What resize needs before it sets the count: the variables bound again when the problem's
    // changed (a method keeps its batch across runs), storage for `count` designs. A failed
    // growth leaves the batch as it was.
    void prepareStorage(int count);
    // setNormalizedValue for every variable but the plain low-high reals.
    void setMappedValue(int variable, int design, double x);
    void clearStatuses(int count);
    void freeColumn(int variable);
    // Frees every array the batch holds; safe on a partly constructed batch.
    void releaseArrays();

    OptBaseMethodImpl* method;  // not owned
    int numberOfVariables;
    int numberOfResponses;
    int numberOfDesigns;
    int capacity;    // -1 until the first resize
    void** columns;  // per variable, an array of its KindColumn's Element
    double** responseValues;
    char** responseStatuses;
    VariableKind* variableKinds;
    OptMethodVarIntImpl** intVariables;
    OptMethodVarDoubleImpl** doubleVariables;
    OptMethodVarStringImpl** stringVariables;
    // The plain low-high real variables again, null for every other kind: their mapping is
    // applied without a virtual call, the most frequent conversion of all methods.
    OptMethodVarDoubleLowHighImpl** lowHighVariables;
    // The problem's variable revision the typed arrays above were read at.
    unsigned variablesRevision;
};

template <>
struct OptMethodBatchImpl::KindColumn<VariableKind::Integer> {
    using Element = int;
    using Variable = OptMethodVarIntImpl;
    static constexpr Variable** OptMethodBatchImpl::*variables = &OptMethodBatchImpl::intVariables;
    static constexpr bool pointsIntoVariable = false;
    static Element value(Variable& variable, const double& x) { return variable.fromNormalized(x); }
};

template <>
struct OptMethodBatchImpl::KindColumn<VariableKind::Real> {
    using Element = double;
    using Variable = OptMethodVarDoubleImpl;
    static constexpr Variable** OptMethodBatchImpl::*variables =
        &OptMethodBatchImpl::doubleVariables;
    static constexpr bool pointsIntoVariable = false;
    // The virtual mapping, so that stepped and list variables apply their steps and lists.
    static Element value(Variable& variable, const double& x) { return variable.fromNormalized(x); }
};

template <>
struct OptMethodBatchImpl::KindColumn<VariableKind::String> {
    using Element = char*;
    using Variable = OptMethodVarStringImpl;
    static constexpr Variable** OptMethodBatchImpl::*variables =
        &OptMethodBatchImpl::stringVariables;
    static constexpr bool pointsIntoVariable = true;
    // The variable's own string: the batch never copies or frees it.
    static Element value(Variable& variable, const double& x) {
        return const_cast<char*>(variable.fromNormalized(x));
    }
};

template <typename Visit>
void OptMethodBatchImpl::forKind(VariableKind kind, Visit&& visit) {
    switch (kind) {
        case VariableKind::Integer:
            visit(KindColumn<VariableKind::Integer>{});
            return;
        case VariableKind::Real:
            visit(KindColumn<VariableKind::Real>{});
            return;
        case VariableKind::String:
            visit(KindColumn<VariableKind::String>{});
            return;
    }
}

inline void OptMethodBatchImpl::resize(const int& count) {
    if (count > capacity || method->getProblem()->getVariablesRevision() != variablesRevision)
        prepareStorage(count);
    numberOfDesigns = count;
    // A batch of one design is cleared without a library call per response.
    if (count == 1) {
        for (int r = 0; r < numberOfResponses; ++r) responseStatuses[r][0] = 0;
    } else if (count > 0) {
        clearStatuses(count);
    }
}

inline void OptMethodBatchImpl::setNormalizedValue(int variable, int design, double x) {
    // The plain low-high reals, the most frequent conversion, without the virtual call; the
    // other kinds out of line, so that a caller's loop keeps its counters in registers.
    if (lowHighVariables[variable] != nullptr) {
        columnOf<KindColumn<VariableKind::Real>>(variable)[design] =
            lowHighVariables[variable]->mapContinuous(x);
        return;
    }
    setMappedValue(variable, design, x);
}

#endif
