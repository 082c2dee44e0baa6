/*
 * Writes, reads, searches, compares and copies a measurement and the values it owns. The searches
 * walk the values in order and hand out plain pointers, which stay valid only while the value
 * remains in the list. Reading from JSON restores the id and time alone, so the values have to be
 * added afterwards.
 */
#include "parser/record_measurement.h"

#include <cmath>

#include "base/error.h"
#include "base/number_text.h"
#include "parser/json_writer.h"

namespace velkor {

std::string TRecordMeasurement::asJSONString() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    const double ms = dateTimeToUnixMs(timestamp);
    // The bound lies just under 2^63, about 9.22e18, so the rounded time fits a signed 64-bit
    // integer. NaN, infinity and larger times are written as null.
    if (std::isfinite(ms) && std::fabs(ms) < 9.2e18) w.integer("vT", roundHalfEven(ms));
    else w.raw("vT", "null");
    std::string items = "[";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) items.push_back(',');
        items += data[i]->asJSONString();
    }
    items.push_back(']');
    w.raw("data", items);
    w.close();
    return out;
}

bool TRecordMeasurement::readFromJSON(const TJSONValue& v) {
    id = v.readInt("id", -1);
    // A missing "vT" reads as 0, which is the start of 1970.
    timestamp = unixMsToDateTime(static_cast<double>(v.readInt64("vT", 0)));
    // Destroys the owned values; pointers obtained earlier from getData or getAllData dangle after
    // this.
    data.clear();
    return true;
}

// A null set matches values of any set, whereas a null quantity matches only values that have
// none.
TRecordData* TRecordMeasurement::getData(const TRecordQuantity* quantity, const TRecordSet* dSet) const {
    for (const auto& d : data)
        if (d->quantity == quantity && (!dSet || d->dSet == dSet)) return d.get();
    return nullptr;
}

std::vector<TRecordData*> TRecordMeasurement::getAllData(const TRecordQuantity* quantity,
                                                         const TRecordSet* dSet) const {
    std::vector<TRecordData*> out;
    for (const auto& d : data)
        if (d->quantity == quantity && (!dSet || d->dSet == dSet)) out.push_back(d.get());
    return out;
}

std::vector<TRecordQuantity*> TRecordMeasurement::quantities() const {
    std::vector<TRecordQuantity*> out;
    out.reserve(data.size());
    for (const auto& d : data) out.push_back(d->quantity);
    return out;
}

bool TRecordMeasurement::hasQuantity(const TRecordQuantity* quantity) const {
    for (const auto& d : data)
        if (d->quantity == quantity) return true;
    return false;
}

TRecordData* TRecordMeasurement::getRawSpectrumData() const {
    // Values without a quantity are passed over; with several raw spectra the first one wins.
    for (const auto& d : data)
        if (d->quantity && d->quantity->isRawSpectrum()) return d.get();
    return nullptr;
}

bool TRecordMeasurement::hasRawSpectrumQuantity() const { return getRawSpectrumData() != nullptr; }

TRecordQuantity* TRecordMeasurement::getRawSpectrumQuantity() const {
    const auto d = getRawSpectrumData();
    return d ? d->quantity : nullptr;
}

// The id and fileNr play no part. Order counts: the same two values stored the other way round
// make the measurements differ.
bool TRecordMeasurement::isIdentical(const TRecordMeasurement& m) const {
    if (timestamp != m.timestamp || data.size() != m.data.size()) return false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const TRecordData& a = *data[i];
        if (!a.isIdentical(static_cast<const TRecordData&>(*m.data[i]))) return false;
    }
    return true;
}

std::unique_ptr<TRecordMeasurement> TRecordMeasurement::clone() const {
    auto copy = std::make_unique<TRecordMeasurement>(timestamp);
    copy->data.reserve(data.size());
    for (const auto& d : data) {
        // clone is not virtual, so the array type has to be found here; otherwise a spectrum would
        // be copied as a single scalar and lose its elements.
        if (const auto* arr = dynamic_cast<const TRecordDataArray*>(d.get())) copy->data.push_back(arr->clone());
        else copy->data.push_back(d->clone());
    }
    // The copy and its list come from the heap, whatever arena this measurement was read into, and
    // its id is -1.
    return copy;
}

void TRecordMeasurement::filterDataByQuantityAndSet(const TRecordQuantity*, const TRecordSet*) const {
    throw Error("Deprecated, use TRecordMeasurement.getAllData instead.");
}

void TRecordMeasurement::getDataByQuantityAndSet(const TRecordQuantity*, const TRecordSet*) const {
    throw Error("Deprecated, use TRecordMeasurement.getData instead.");
}

}  // namespace velkor
