#pragma once
// A database picker for the window tests: it holds a database made by the test, gives it as the
// loaded one and makes a fresh copy of it as the one read again without broadening.

#include <functional>
#include <memory>
#include <string>

#include "processing/ui/select_nssdb.h"

namespace velkor::test {

class FakeDatabasePicker : public ISelectNSSDB {
public:
    using Maker = std::function<std::unique_ptr<TNSS>()>;

    explicit FakeDatabasePicker(Maker make = {}) { load(std::move(make)); }

    // Loads what make gives (nothing for an empty maker), as choosing a file would.
    void load(Maker make) {
        make_ = std::move(make);
        nss_ = make_ ? std::shared_ptr<TNSS>(make_()) : nullptr;
    }

    int showModal() override {
        ++shown;
        if (onShow) onShow(*this);
        return 1;
    }
    QWidget* widget() override { return nullptr; }
    void setGSF(const TGSF*) override {}
    void setProjectEdits(ProjectEdits*) override {}
    std::shared_ptr<TNSS> getNSS() override { return nss_; }
    std::string getNSSName() override { return nss_ ? std::string("/data/survey.nss") : kNoNSSDatabase; }
    std::string getNSSInfo() override {
        return nss_ ? "Using " + getNSSName() + (IncludeCs() ? " - including 137Cs" : " - no 137Cs incuded")
                    : kNoNSSDatabase;
    }
    std::unique_ptr<TNSS> getNSSunbroadened() override {
        ++reread;
        return nss_ ? make_() : nullptr;
    }
    bool IncludeCs() override { return includeCs && nss_ && nss_->containsSpectrum(55137); }

    bool includeCs = false;
    int shown = 0;
    int reread = 0;
    std::function<void(FakeDatabasePicker&)> onShow;

private:
    Maker make_;
    std::shared_ptr<TNSS> nss_;
};

}  // namespace velkor::test
