#ifndef VARNO_FRAMEWORK_OPT_METHOD_BATCH_IMPL_H
#define VARNO_FRAMEWORK_OPT_METHOD_BATCH_IMPL_H

#include "framework/OptMethodBatch.h"
#include "problem/OptMethodVarImpl.h"

class OptBaseMethodImpl;

// The batch a method owns: one typed column per variable (int, double or char*) and a value
// and a status array per response, each of `capacity` designs. Storage only grows, at least
// doubling, so a steady run allocates only when a step needs more designs than ever before.
class OptMethodBatchImpl : public OptMethodBatch {
public:
    OptMethodBatchImpl(OptBaseMethodImpl* method, const int& numberOfVariables,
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
    // stored are kept.
    void resize(const int& count);
    // Stores the value of `variable` at the normalized coordinate x in [-1, 1]. Inline: the
    // methods call it for every coordinate of every design.
    inline void setNormalizedValue(const int& variable, const int& design, const double& x);
    // setNormalizedValue(j, d, rows[d][j]) for every variable j and design d < count.
    void setNormalizedRows(const double* const* rows, const int& count);

    // The result batch of a method searching in normalized coordinates: one design, the given
    // point's values.
    OptMethodBatchImpl* holdSingleDesign(const double* normalized);

    int getCapacity() const { return capacity; }
    int getNumberOfVariables() const { return numberOfVariables; }
    int getNumberOfResponses() const { return numberOfResponses; }
    int getVariableKind(int variable) const { return variableKinds[variable]; }
    // Slot where a string variable's value lives, for callers that store a string pointer.
    char** stringSlot(int variable, int design) {
        return &static_cast<char**>(columns[variable])[design];
    }

private:
    // Reads every variable's kind and typed object from the method's problem. A column whose
    // kind changed gets fresh storage of its new type; a string column is cleared, since its
    // entries may point into a variable that has been replaced and destroyed.
    void bindVariables();
    void freeColumn(int variable);
    // Frees every array the batch holds; safe on a partly constructed batch.
    void releaseArrays();

    OptBaseMethodImpl* method;  // not owned
    int numberOfVariables;
    int numberOfResponses;
    int numberOfDesigns;
    int capacity;  // -1 until the first resize
    void** columns;  // int*, double* or char** per variable kind
    double** responseValues;
    char** responseStatuses;
    int* variableKinds;
    OptMethodVarIntImpl** intVariables;
    OptMethodVarDoubleImpl** doubleVariables;
    OptMethodVarStringImpl** stringVariables;
    // The plain low-high real variables again, null for every other kind: their mapping is
    // applied without a virtual call, the most frequent conversion of all methods.
    OptMethodVarDoubleLowHighImpl** lowHighVariables;
    // The problem's variable revision the typed arrays above were read at.
    unsigned variablesRevision;
};

inline void OptMethodBatchImpl::setNormalizedValue(const int& variable, const int& design,
                                                   const double& x) {
    switch (variableKinds[variable]) {
        case kVariableKindInteger:
            static_cast<int*>(columns[variable])[design] =
                intVariables[variable]->fromNormalized(x);
            break;
        case kVariableKindReal:
            static_cast<double*>(columns[variable])[design] =
                lowHighVariables[variable] != nullptr
                    ? lowHighVariables[variable]->mapContinuous(x)
                    : doubleVariables[variable]->fromNormalized(x);
            break;
        case kVariableKindString:
            // The variable's own string: the batch never copies or frees it.
            static_cast<char**>(columns[variable])[design] =
                const_cast<char*>(stringVariables[variable]->fromNormalized(x));
            break;
    }
}

#endif
