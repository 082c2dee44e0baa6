#pragma once
// The survey track as a GPX 1.1 file: one track with one segment, one point per accepted
// measurement that carries a GPS position, with its height when there is one and its time.

#include "parser/exporter_generic.h"

namespace velkor {

class TExporterGPX : public TExporterGeneric {
public:
    static constexpr const char* kNamespace = "http://www.topografix.com/GPX/1/1";

    explicit TExporterGPX(TVelkorProject* project = nullptr) : TExporterGeneric(project) {}
    ~TExporterGPX() override { stopThread(); }

    // The point's line ending in CR LF; nothing when the measurement has no usable position.
    static void appendTrackPoint(std::string& out, const TRecordMeasurement& measurement);

protected:
    void Execute() override;
};

}  // namespace velkor
