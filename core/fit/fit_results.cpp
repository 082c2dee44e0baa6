/*
 * Sizes both result arrays to one zeroed entry per spectrum.
 */
#include "core/fit/fit_results.h"

namespace velkor {

TFitresults::TFitresults(std::uint16_t noOfSS) : NoSS(noOfSS), Conc(noOfSS, 0.0f), sConc(noOfSS, 0.0f) {}

}  // namespace velkor
