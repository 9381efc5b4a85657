/*
 * Function-local statics, returned by reference, keep each entry point's changes between calls.
 */
#include "bridge/BridgeState.h"

BridgeState& oneExperimentState() {
    static BridgeState state;
    return state;
}

BridgeState& egoState() {
    static BridgeState state;
    return state;
}

BridgeCalls& oneExperimentCalls() {
    // Persists so a later call can release leftovers.
    static BridgeCalls calls;
    return calls;
}

BridgeCalls& egoCalls() {
    static BridgeCalls calls;
    return calls;
}
