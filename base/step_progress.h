#pragma once
// Sinks for the parts of a longer operation.
//   StepProgress: the fractions of a step inside another's stage; the step's own stage texts are
//   dropped, so the caller's text stays on show while the step reports how far it is.
//   PartProgress: a part that takes the share [from, to] of the whole; its stage texts are the
//   whole's, its fractions are mapped into the share, and its done() leaves the whole open.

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

class PartProgress : public ProgressSink {
public:
    PartProgress(ProgressSink& whole, double from, double to) : whole_(whole), from_(from), to_(to) {}

protected:
    void onStart(const std::string& text) override {
        whole_.start(text);
        whole_.setFraction(from_);
    }
    void onFraction(double fraction) override { whole_.setFraction(from_ + (to_ - from_) * fraction); }
    void onDone() override {}

private:
    ProgressSink& whole_;
    double from_, to_;
};

}  // namespace velkor
