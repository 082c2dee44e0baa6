/*
 * Maps class GUIDs to factories, so that a reader can create the typed record matching a carrier.
 * Each table row pairs a name and the record's own kClassId with an instance of make;
 * createNdlRecord searches the rows, and ndlRecordClasses exposes them for listing.
 */
#include "import/ndl_record_classes.h"

#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"

namespace velkor {

namespace {

template <class Record>
std::unique_ptr<TNDL_Base> make() {
    return std::make_unique<Record>();
}

// Taking the GUID from the record type keeps identifier and factory from drifting apart.
template <class Record>
constexpr NdlRecordClass entry(const char* name) {
    return {name, Record::kClassId, &make<Record>};
}

// A class missing here is not created from its GUID. On a duplicate GUID the earlier row wins.
const NdlRecordClass kClasses[] = {
    entry<TNDL_Base>("TNDL_Base"),
    entry<TNDL_spectrumBase>("TNDL_spectrumBase"),
    entry<TNDL_spectrumOrdane>("TNDL_spectrumOrdane"),
    entry<TNDL_spectrumSkytem>("TNDL_spectrumSkytem"),
    entry<TNDL_spectrumNorrik>("TNDL_spectrumNorrik"),
    entry<TNDL_positionBase>("TNDL_positionBase"),
    entry<TNDL_positionGPS>("TNDL_positionGPS"),
    entry<TNDL_positionEchoSounder>("TNDL_positionEchoSounder"),
    entry<TNDL_fieldcube>("TNDL_fieldcube"),
    entry<TNDL_adcQmca>("TNDL_adcQmca"),
    entry<TNDL_pressure>("TNDL_pressure"),
    entry<TNDL_audio>("TNDL_audio"),
    entry<TNDL_Winch>("TNDL_Winch"),
    entry<TNDL_Altimeter>("TNDL_Altimeter"),
    entry<TNDL_IMUData>("TNDL_IMUData"),
    entry<TNDL_xSensData>("TNDL_xSensData"),
    entry<TNDL_satInfo>("TNDL_satInfo"),
    entry<TNDL_marker>("TNDL_marker"),
    entry<TNDL_sensorInfo>("TNDL_sensorInfo"),
    entry<TNDL_tickCount>("TNDL_tickCount"),
    entry<TNDL_GPRTraceBase>("TNDL_GPRTraceBase"),
    entry<TNDL_GPRTraceZonde>("TNDL_GPRTraceZonde"),
};

}  // namespace

std::span<const NdlRecordClass> ndlRecordClasses() { return kClasses; }

// Returns a record with default fields, still to be filled by loadFromBase; null means an unlisted
// GUID, so callers must check.
std::unique_ptr<TNDL_Base> createNdlRecord(const TGUID& classId) {
    for (const NdlRecordClass& c : kClasses)
        if (c.classId == classId) return c.create();
    return nullptr;
}

}  // namespace velkor
