#ifndef VARNO_METHODS_ARM_ARM_REGION_H
#define VARNO_METHODS_ARM_ARM_REGION_H

// The rules by which the ARM method places, moves and resizes its region of interest, one
// variable at a time, in normalized coordinates.
namespace varno {

// Half-open limits of the normalized cube the region must stay in.
constexpr double kCubeLow = -1.0;
constexpr double kCubeHigh = 1.0;

// Centre of a region of edge `size` around the reference coordinate x, moved just far enough
// that the region lies inside [-1, 1] (a region of size 2 is centred at 0).
double clampRegionCenter(double x, double size);

// Move of the region centre from previousCenter to center in half-region units, limited to
// [-1, 1]: 1 means the centre travelled half an edge towards +1.
double regionMove(double previousCenter, double center, double size);

// Factor (at most 1 for valid parameters) by which the edge shrinks after a move `move`
// preceded by `previousMove`: the contraction for a centre that stays; towards `panning` when
// the centre keeps travelling the same way, towards `oscillation` when it turns back, blended
// by the signed square root of the product of the two moves.
double regionShrinkFactor(
    double previousMove, double move, double contraction, double oscillation, double panning);

// The improvement test over the history span: `reference` is the best objective at the start
// of the span, `best` the best objective now. With a reference of 0 no relative improvement
// exists and the test passes only for a negative best; otherwise the relative improvement
// (reference - best) / |reference| is stored in *improvement and must reach `required`.
bool improvementSufficient(double reference, double best, double required, double* improvement);

}  // namespace varno

#endif
