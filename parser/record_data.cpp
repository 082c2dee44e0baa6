/*
 * Implements scalar and array values: their JSON form, sums and averages, comparison and copying.
 * The object around a value is written once, in the scalar class, and the virtual value methods
 * fill in or read back "v" as a number or an array. Sums and averages check and add up everything
 * before they store a result, so a rejected list changes nothing. Quantities and sets are shared
 * pointers to records owned elsewhere and must outlive the values.
 */
#include "parser/record_data.h"

#include <cmath>

#include "base/error.h"
#include "parser/json_writer.h"
#include "parser/value_format.h"

namespace velkor {

// ---- TRecordData ----

std::string TRecordData::asJSONString() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    // A value without a set has no "s" key, while one without a quantity still writes "q" as -1.
    if (dSet) w.integer("s", dSet->id);
    w.integer("q", quantity ? quantity->id : -1).raw("v", valueAsJSONString());
    w.close();
    return out;
}

// Only the id and the value are restored; "q" and "s" are not read, so the quantity and set
// pointers keep what they held.
bool TRecordData::readFromJSON(const TJSONValue& v) {
    id = v.readInt("id", -1);
    readValueFromJSON(v);
    return true;
}

std::string TRecordData::formatElement(double v) const {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) return "null";
    return formatFloatPattern(v, quantity ? std::string_view(quantity->floatFormat()) : std::string_view());
}

std::string TRecordData::valueAsJSONString() const { return formatElement(value); }

void TRecordData::readValueFromJSON(const TJSONValue& v) {
    double d = 0;
    const auto inV = v.find("v");
    value = inV && inV->toDouble(d) ? d : v.readDouble("value", 0);
}

bool TRecordData::setValueAsSum(const std::vector<TRecordData*>& dataList) {
    double sum = 0;
    // Adding up in a local also lets the list contain this very object. Items of 1.5 and 2.5 give
    // 4, and 2 as their average.
    for (const auto* item : dataList) {
        if (item->quantity != quantity) return false;
        sum += item->value;
    }
    value = sum;
    return true;
}

bool TRecordData::setValueAsAverage(const std::vector<TRecordData*>& dataList) {
    // Must come before the sum, which accepts an empty list and would leave a division by zero.
    if (dataList.empty()) return false;
    if (!setValueAsSum(dataList)) return false;
    value = value / static_cast<double>(dataList.size());
    return true;
}

// Pointers are compared only when one side is missing; otherwise the contents decide, so equal
// sets held in different objects still match.
bool TRecordData::sameSetAndQuantity(const TRecordData& d) const {
    if (!dSet || !d.dSet) {
        if (dSet != d.dSet) return false;
    } else if (!dSet->isIdentical(*d.dSet)) {
        return false;
    }
    if (!quantity || !d.quantity) return quantity == d.quantity;
    return quantity->isIdentical(*d.quantity);
}

// A NaN value makes the result false even for a record compared with itself.
bool TRecordData::isIdentical(const TRecordData& d) const { return sameSetAndQuantity(d) && value == d.value; }

// The copy lives on the heap, shares the quantity and set, and starts with id -1. Not virtual:
// called through this type on an array, it yields a scalar.
std::unique_ptr<TRecordData> TRecordData::clone() const { return std::make_unique<TRecordData>(quantity, dSet, value); }

// ---- TRecordDataArray ----

TRecordDataArray::TRecordDataArray(std::uint16_t length, TRecordQuantity* q, TRecordSet* set, double v)
    : TRecordData(q, set, 0), elements_(length, static_cast<float>(v)) {}

TRecordDataArray::TRecordDataArray(std::uint16_t length, double v)
    : TRecordData(0), elements_(length, static_cast<float>(v)) {}

// The memory must not be null, since a pmr allocator needs a resource. memory_ is declared before
// elements_, so it is set first and released last, after the elements have given their storage
// back.
TRecordDataArray::TRecordDataArray(TRecordQuantity* q, TRecordSet* set,
                                   std::shared_ptr<std::pmr::memory_resource> memory)
    : TRecordData(q, set, 0), memory_(std::move(memory)), elements_(memory_.get()) {}

float TRecordDataArray::getValue(std::uint16_t index) const {
    if (index >= elements_.size()) throw Error("Index out of bounds in TRecordDataArray.getValue.");
    return elements_[index];
}

// The values must not point into this array's own elements, because assign may overwrite or move
// them while reading.
void TRecordDataArray::setElements(std::span<const float> values) {
    if (values.size() > UINT16_MAX) throw Error("An array value holds more than 65535 elements.");
    elements_.assign(values.begin(), values.end());
}

void TRecordDataArray::setValue(std::uint16_t index, float v) {
    if (index >= elements_.size()) {
        // The length is 16-bit: index 65535 would need one element more than it can count.
        if (index == UINT16_MAX) throw Error("Index out of bounds in TRecordDataArray.setValue.");
        // Setting index 10 of a 4-element array makes it 11 long, with elements 4 to 9 set to 0.
        elements_.resize(static_cast<std::size_t>(index) + 1, 0.0f);
    }
    elements_[index] = v;
}

std::string TRecordDataArray::valueAsJSONString() const {
    std::string out = "[";
    out.reserve(elements_.size() * 6 + 2);
    const std::string_view pattern = quantity ? std::string_view(quantity->floatFormat()) : std::string_view();
    // Worked out once here rather than for each element.
    const int decimals = patternDecimalCount(pattern);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (i) out.push_back(',');
        if (std::isfinite(elements_[i])) appendFloatPattern(out, elements_[i], pattern, decimals);
        else out += "null";
    }
    out.push_back(']');
    return out;
}

void TRecordDataArray::readValueFromJSON(const TJSONValue& v) {
    const TJSONValue arr = v.require("v");
    if (!arr.isArray()) throw Error("The key \"v\" of an array value does not hold an array.");
    // arrayLength() reports 16 bits, so 65536 elements would read back as a length of 0.
    if (arr.size() > UINT16_MAX) throw Error("An array value holds more than 65535 elements.");
    // Collected apart first: an element that fails to convert raises before the present elements
    // are touched.
    std::vector<float> values;
    values.reserve(arr.size());
    for (const auto& e : arr.elements()) {
        float f = 0;
        if (!e.toFloat(f)) throw Error("An array value holds an element that is not a 32-bit number.");
        values.push_back(f);
    }
    elements_.assign(values.begin(), values.end());
}

// This array's own quantity and length are the measure for the items, so both must be set
// beforehand. Items {1, 2} and {3, 6} give the sum {4, 8} and the average {2, 4}. An empty list is
// refused for an average, but as a sum it sets every element to 0.
bool TRecordDataArray::accumulate(const std::vector<TRecordDataArray*>& dataList, bool average) {
    if (average && dataList.empty()) return false;
    // Doubles, so that rounding to 32 bits happens once, at the end, and not at each addition.
    std::vector<double> acc(elements_.size(), 0.0);
    for (const auto* item : dataList) {
        if (item->quantity != quantity || item->elements_.size() != elements_.size()) return false;
        for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += item->elements_[i];
    }
    const double n = average ? static_cast<double>(dataList.size()) : 1.0;
    for (std::size_t i = 0; i < acc.size(); ++i) elements_[i] = static_cast<float>(acc[i] / n);
    return true;
}

bool TRecordDataArray::setValueAsSum(const std::vector<TRecordDataArray*>& dataList) {
    return accumulate(dataList, false);
}

bool TRecordDataArray::setValueAsAverage(const std::vector<TRecordDataArray*>& dataList) {
    return accumulate(dataList, true);
}

bool TRecordDataArray::isIdentical(const TRecordDataArray& d) const {
    return sameSetAndQuantity(d) && elements_ == d.elements_;
}

std::unique_ptr<TRecordDataArray> TRecordDataArray::clone() const {
    auto copy = std::make_unique<TRecordDataArray>(0, quantity, dSet, 0);
    // Assigning a pmr vector does not carry its allocator over, so the copy's elements do not
    // depend on this array's memory.
    copyValues(*copy);
    return copy;
}

}  // namespace velkor
