#pragma once
// The SDF survey file the SDF benchmarks read: records of 1,024 channels (the 512-channel spectrum
// and a 512-channel raw-count field) with time, date and four sensor fields, about 4.2 KB a record
// (kSdfSurveyRecords: about 100 MB), and its calibration, in a scratch folder that goes with the
// object.

#include <cstddef>
#include <fstream>
#include <string>

#include "base/byte_stream.h"
#include "import/ndl_tools_v2.h"
#include "import/sdf_import.h"
#include "tests/core/support/survey_project.h"

namespace velkor::bench {

constexpr int kSdfSurveyRecords = 24000;

struct SdfSurveyFile {
    NdlScratchFolder folder;
    std::string sdf = folder.file("survey.sdf");
    std::string ncf = folder.file("detector.ncf");
    std::size_t bytes = 0;

    explicit SdfSurveyFile(int records = kSdfSurveyRecords) {
        TSDF_DDList list;
        for (const char* name : {"Time", "Date", "Height", "Temperature", "Pressure", "Counts"})
            list.CreateItem("Norrik", name, "", 1, name[0] == 'C' ? 0 : 18, 1, 2);
        list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
        list.CreateItem("Norrik", "Raw counts", "", 1, 0, 512, 0);
        TSDF_Stream out;
        out.SetDDList(list);
        ByteWriter w;
        out.WriteHeader(w);
        std::ofstream file(sdf, std::ios::binary);
        for (int i = 0; i < records; ++i) {
            for (double v : {1.0 * i, 45000.0 + i / 86400.0, 120.0, 15.5, 1013.0}) w.writeF64(v);
            w.writeI32(i);
            w.writeF32(1.0f);
            for (int c = 1; c < 512; ++c) w.writeF32(static_cast<float>((c * 7 + i) % 50));
            for (int c = 0; c < 512; ++c) w.writeI32(c);
            if (w.size() > (1 << 24)) flush(file, w);
        }
        flush(file, w);
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    void flush(std::ofstream& file, ByteWriter& w) {
        file.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
        bytes += w.size();
        w.data().clear();
    }
};

}  // namespace velkor::bench
