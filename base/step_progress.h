#pragma once
// The fractions of a step inside another's stage: the step's own stage texts are dropped, so the
// caller's text stays on show while the step reports how far it is.

#include <string>

#include "base/progress.h"

namespace velkor {

class StepProgress : public ProgressSink {
public:
    explicit StepProgress(ProgressSink& outer) : outer_(outer) {}

protected:
    void onStart(const std::string&) override {}
    void onFraction(double fraction) override { outer_.setFraction(fraction); }
    void onDone() override {}

private:
    ProgressSink& outer_;
};

}  // namespace velkor
