#pragma once
// Values of a measurement: one scalar (TRecordData) or an array such as a spectrum
// (TRecordDataArray), each of one quantity in one set.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <vector>

#include "parser/record_arena.h"
#include "parser/record_quantity.h"
#include "parser/record_set.h"

namespace velkor {

class TRecordData : public TRecordGeneric, public ArenaRecord {
public:
    double value = 0;
    TRecordQuantity* quantity = nullptr;  // not owned
    TRecordSet* dSet = nullptr;           // not owned

    TRecordData() = default;
    explicit TRecordData(double value) : value(value) {}
    TRecordData(TRecordQuantity* quantity, TRecordSet* dSet, double value)
        : value(value), quantity(quantity), dSet(dSet) {}

    std::string asJSONString() const override;
    bool readFromJSON(const TJSONValue& jsonValue) override;
    // The text written under "v": the value in its quantity's number pattern (null when the
    // value is not finite).
    virtual std::string valueAsJSONString() const;
    // "v" when it holds a number, else "value", else 0.
    virtual void readValueFromJSON(const TJSONValue& jsonValue);

    // Sum of the items' values; false, with the value unchanged, when an item belongs to another
    // quantity (object identity). An empty list gives 0.
    bool setValueAsSum(const std::vector<TRecordData*>& dataList);
    // As the sum divided by the count; false and unchanged for an empty list.
    bool setValueAsAverage(const std::vector<TRecordData*>& dataList);

    using TRecordGeneric::isIdentical;
    // Identical sets and quantities (both missing counts as identical) and equal values.
    bool isIdentical(const TRecordData& data) const;
    std::unique_ptr<TRecordData> clone() const;

protected:
    bool sameSetAndQuantity(const TRecordData& data) const;
    std::string formatElement(double v) const;
};

class TRecordDataArray : public TRecordData {
public:
    TRecordDataArray() = default;
    // Every element holds the value rounded to a 32-bit float; the scalar value stays 0.
    TRecordDataArray(std::uint16_t arrayLength, TRecordQuantity* quantity, TRecordSet* dSet, double value);
    TRecordDataArray(std::uint16_t arrayLength, double value);
    // No elements yet; they will live in the given storage, which the array keeps alive.
    TRecordDataArray(TRecordQuantity* quantity, TRecordSet* dSet, std::shared_ptr<std::pmr::memory_resource> memory);

    std::uint16_t arrayLength() const { return static_cast<std::uint16_t>(elements_.size()); }
    // Keeps the elements below the new length; new ones are 0.
    void setArrayLength(std::uint16_t length) { elements_.resize(length, 0.0f); }
    const std::pmr::vector<float>& elements() const { return elements_; }
    // Copies the values; velkor::Error beyond 65535 of them.
    void setElements(std::span<const float> values);

    // velkor::Error "Index out of bounds in TRecordDataArray.getValue." at or beyond the length.
    float getValue(std::uint16_t index) const;
    // Grows the array to index + 1 elements first when needed.
    void setValue(std::uint16_t index, float value);

    std::string valueAsJSONString() const override;
    // "v" must be an array of numbers; velkor::Error otherwise.
    void readValueFromJSON(const TJSONValue& jsonValue) override;

    // Element-wise; false and unchanged when an item has another quantity or length.
    bool setValueAsSum(const std::vector<TRecordDataArray*>& dataList);
    bool setValueAsAverage(const std::vector<TRecordDataArray*>& dataList);

    using TRecordData::isIdentical;
    bool isIdentical(const TRecordDataArray& data) const;
    std::unique_ptr<TRecordDataArray> clone() const;
    void copyValues(TRecordDataArray& target) const { target.elements_ = elements_; }

private:
    bool accumulate(const std::vector<TRecordDataArray*>& dataList, bool average);
    std::shared_ptr<std::pmr::memory_resource> memory_;  // where elements_ lives; null: the heap
    std::pmr::vector<float> elements_;
};

}  // namespace velkor
