#pragma once
// The GSF export: the synchronised parser project as a survey project of the analysis core,
// saved in the parser library's written form (spectra block 1258, calibration stream 1004, an
// empty project log). One grid row and one 512-channel spectrum per accepted measurement; the
// calibration is built from the first calibration text of the acquisition; the energy
// stabilisation is run again before saving.

#include <memory>
#include <string_view>

#include "parser/exporter_generic.h"

namespace velkor {

class TGammaTools;

class TExporterGSF : public TExporterGeneric {
public:
    explicit TExporterGSF(TVelkorProject* project = nullptr) : TExporterGeneric(project) {}
    ~TExporterGSF() override { stopThread(); }

    // The calibration of a calibration text, plain JSON or enciphered; none when it is neither.
    static std::unique_ptr<TGammaTools> calibrationFromText(std::string_view text);

protected:
    void Execute() override;
};

}  // namespace velkor
