#include "bridge/BridgeState.h"

BridgeState& oneExperimentState() {
    static BridgeState state;
    return state;
}

BridgeState& egoState() {
    static BridgeState state;
    return state;
}
