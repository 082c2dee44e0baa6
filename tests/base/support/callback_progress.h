#pragma once
// A progress sink that hands what it is told to callbacks, for tests that act while an operation
// runs (stop it, change a file under it, count threads).

#include <functional>
#include <string>
#include <utility>

#include "base/progress.h"

namespace velkor::test {

class CallbackProgress : public ProgressSink {
public:
    explicit CallbackProgress(std::function<void(double fraction)> onFraction,
                              std::function<void(const std::string& text)> onStage = {})
        : onFraction_(std::move(onFraction)), onStage_(std::move(onStage)) {}

protected:
    void onStart(const std::string& text) override {
        if (onStage_) onStage_(text);
    }
    void onFraction(double fraction) override {
        if (onFraction_) onFraction_(fraction);
    }
    void onDone() override {}

private:
    std::function<void(double)> onFraction_;
    std::function<void(const std::string&)> onStage_;
};

}  // namespace velkor::test
