#pragma once
// The field table of an NDL record class, and the record that it drives. A class lists its own
// fields once, after its parent's:
//   - Fields: the stored fields in the order of the data block, each with its averaging rule;
//   - kColumns: the list columns (description, unit, value and text);
//   - kHighestVersion and kClassWord: the newest object version it reads (-1: no check) and the
//     word of the refusal of a newer one.
// NdlTableRecord<Class, Parent> then reads, writes, sizes, averages and lists the class from its
// table, the parent's part first. A class with a rule beyond the table (a layout that depends
// on the version, values derived on load) overrides that slot and calls the table's.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "import/ndl_record.h"

namespace velkor {

// How a stored field is synchronised between two neighbours in time.
enum class NdlAverage : std::uint8_t {
    Interpolate,  // by the weight, at the field's width (whole numbers rounded, out of range kept)
    KeepOwn,      // the own record's value
    Leave,        // not set: the new record's value
};

namespace ndl_table {

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
void readValue(ByteReader& r, T& v) {
    if constexpr (std::is_same_v<T, double>) v = r.readF64();
    else if constexpr (std::is_same_v<T, float>) v = r.readF32();
    else if constexpr (std::is_same_v<T, std::int64_t>) v = r.readI64();
    else if constexpr (std::is_same_v<T, std::int32_t>) v = r.readI32();
    else if constexpr (std::is_same_v<T, std::uint32_t>) v = r.readU32();
    else if constexpr (std::is_same_v<T, std::uint16_t>) v = r.readU16();
    else if constexpr (std::is_same_v<T, std::uint8_t>) v = r.readU8();
    else if constexpr (std::is_same_v<T, std::vector<float>>) {
        // A channel count, then the channels.
        const std::int32_t n = r.readI32();
        r.requireCount(n, sizeof(float), "Spectrum channel");
        v.resize(static_cast<std::size_t>(n));
        r.readFloats(v);
    } else if constexpr (IsStdArray<T>::value) {
        if constexpr (std::is_same_v<typename T::value_type, float>) r.readFloats(v);
        else
            for (auto& e : v) readValue(r, e);
    } else {
        v.read(r);
    }
}

template <class T>
void writeValue(ByteWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, double>) w.writeF64(v);
    else if constexpr (std::is_same_v<T, float>) w.writeF32(v);
    else if constexpr (std::is_same_v<T, std::int64_t>) w.writeI64(v);
    else if constexpr (std::is_same_v<T, std::int32_t>) w.writeI32(v);
    else if constexpr (std::is_same_v<T, std::uint32_t>) w.writeU32(v);
    else if constexpr (std::is_same_v<T, std::uint16_t>) w.writeU16(v);
    else if constexpr (std::is_same_v<T, std::uint8_t>) w.writeU8(v);
    else if constexpr (std::is_same_v<T, std::vector<float>>) {
        w.writeI32(static_cast<std::int32_t>(v.size()));
        w.writeFloats(v);
    } else if constexpr (IsStdArray<T>::value) {
        if constexpr (std::is_same_v<typename T::value_type, float>) w.writeFloats(v);
        else
            for (const auto& e : v) writeValue(w, e);
    } else {
        v.write(w);
    }
}

template <class T>
std::uint32_t streamBytes(const T& v) {
    if constexpr (std::is_same_v<T, std::vector<float>>) return static_cast<std::uint32_t>(4 + 4 * v.size());
    else if constexpr (requires { v.streamBytes(); }) return v.streamBytes();
    else return static_cast<std::uint32_t>(sizeof(T));
}

template <class T>
T averaged(double w, const T& own, const T& other) {
    if constexpr (std::is_same_v<T, double>) return interpolate(w, own, other);
    else if constexpr (std::is_same_v<T, float>) return interpolateSingle(w, own, other);
    else if constexpr (std::is_integral_v<T>) {
        const std::int64_t v = interpolateInteger(w, own, other);
        return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max() ? static_cast<T>(v) : own;
    } else {
        T out = own;
        for (std::size_t i = 0; i < own.size(); ++i) out[i] = averaged(w, own[i], other[i]);
        return out;
    }
}

}  // namespace ndl_table

// One stored field: the member and its averaging rule.
template <auto Member, NdlAverage Rule = NdlAverage::Interpolate>
struct NdlField {
    template <class R>
    static void read(R& r, ByteReader& b) {
        ndl_table::readValue(b, r.*Member);
    }
    template <class R>
    static void write(const R& r, ByteWriter& w) {
        ndl_table::writeValue(w, r.*Member);
    }
    template <class R>
    static std::uint32_t bytes(const R& r) {
        return ndl_table::streamBytes(r.*Member);
    }
    template <class R>
    static void average(double w, const R& own, const R& other, R& target) {
        if constexpr (Rule == NdlAverage::Interpolate)
            target.*Member = ndl_table::averaged(w, own.*Member, other.*Member);
        else if constexpr (Rule == NdlAverage::KeepOwn) target.*Member = own.*Member;
    }
    template <class R>
    static void copy(const R& from, R& to) {
        to.*Member = from.*Member;
    }
};

// The stored fields of a class in the order of its data block.
template <class... Field>
struct NdlFields {
    template <class R>
    static void read([[maybe_unused]] R& r, [[maybe_unused]] ByteReader& b) {
        (Field::read(r, b), ...);
    }
    template <class R>
    static void write([[maybe_unused]] const R& r, [[maybe_unused]] ByteWriter& w) {
        (Field::write(r, w), ...);
    }
    template <class R>
    static std::uint32_t bytes([[maybe_unused]] const R& r) {
        return (0u + ... + Field::bytes(r));
    }
    template <class R>
    static void average([[maybe_unused]] double w, [[maybe_unused]] const R& own, [[maybe_unused]] const R& other,
                        [[maybe_unused]] R& target) {
        (Field::average(w, own, other, target), ...);
    }
    template <class R>
    static void copy([[maybe_unused]] const R& from, [[maybe_unused]] R& to) {
        (Field::copy(from, to), ...);
    }
};

// How a list column's value is written: fixed decimals, the general number text, a whole number.
struct NdlText {
    enum Kind : std::uint8_t { Fixed, General, Whole };
    Kind kind = General;
    int decimals = 0;
};
constexpr NdlText ndlFixed(int decimals) { return {NdlText::Fixed, decimals}; }
inline constexpr NdlText kNdlGeneral{NdlText::General, 0};
inline constexpr NdlText kNdlWhole{NdlText::Whole, 0};

// One entry of the record's lists. A class whose columns have no unit (nullptr) adds nothing to
// the unit list.
template <class R>
struct NdlColumn {
    const char* description;
    const char* unit;
    double (*value)(const R&);
    NdlText text = kNdlGeneral;
    std::string (*customText)(const R&) = nullptr;  // in place of text
};

template <auto Member, class R>
double ndlMemberValue(const R& r) {
    return static_cast<double>(r.*Member);
}
template <auto Member, std::size_t Index, class R>
double ndlElementValue(const R& r) {
    return static_cast<double>((r.*Member)[Index]);
}

// The columns of a class, written in its own body.
template <class R>
struct NdlColumnsOf {
    template <auto Member>
    static constexpr NdlColumn<R> of(const char* description, const char* unit, NdlText text = kNdlGeneral) {
        return {description, unit, &ndlMemberValue<Member, R>, text};
    }
    template <auto Member, std::size_t Index>
    static constexpr NdlColumn<R> element(const char* description, const char* unit, NdlText text) {
        return {description, unit, &ndlElementValue<Member, Index, R>, text};
    }
};

std::string ndlColumnText(double value, NdlText text);

template <class Self, class Parent>
class NdlTableRecord : public Parent {
public:
    std::unique_ptr<TNDL_Base> clone() const override { return std::make_unique<Self>(self()); }

    void loadFromBase(TNDL_Base& source) override {
        loadFields(source);
        this->refreshLists();
    }
    void serializeToStream(ByteWriter& w) override {
        Parent::serializeToStream(w);
        Self::Fields::write(self(), w);
    }
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override {
        Parent::average(theOther, averageTime, Target);
        auto& target = static_cast<Self&>(Target);
        Self::Fields::average(averageWeight(*this, theOther, averageTime), self(), static_cast<const Self&>(theOther),
                              target);
        target.refreshLists();
    }
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override {
        return checkedAverageRecord(self(), theOther, averageTime);
    }
    void calculateDataSize() override {
        Parent::calculateDataSize();
        this->setDataSize(this->dataSize() + Self::Fields::bytes(self()));
    }
    void fillListData(TNDL_ListDataArray& out) const override {
        Parent::fillListData(out);
        appendValues(out, std::make_index_sequence<Self::kColumns.size()>());
    }
    void fillListDesc(TStringList& out) const override {
        Parent::fillListDesc(out);
        for (const auto& c : Self::kColumns) out.emplace_back(c.description);
    }
    void fillListUnits(TStringList& out) const override {
        Parent::fillListUnits(out);
        for (const auto& c : Self::kColumns)
            if (c.unit) out.emplace_back(c.unit);
    }
    void fillListFormatted(TStringList& out) const override {
        Parent::fillListFormatted(out);
        for (const auto& c : Self::kColumns)
            out.push_back(c.customText ? c.customText(self()) : ndlColumnText(c.value(self()), c.text));
    }

protected:
    using Parent::Parent;
    using Table = NdlTableRecord;

    // The parent's part, then this class's fields (after the version check); the lists are left
    // to the caller.
    void loadFields(TNDL_Base& source) {
        Parent::loadFromBase(source);
        if constexpr (Self::kHighestVersion >= 0) this->requireObjectVersion(Self::kHighestVersion, Self::kClassWord);
        Self::Fields::read(self(), source.dataBlock());
    }

    // A new record at averageTime with the fields of the record nearer to it (theOther when both
    // are equally near): the synchronisation of records that are not interpolated.
    std::unique_ptr<TNDL_Base> nearerRecordCopy(const TNDL_Base& theOther, double averageTime) const {
        this->requireSameClass(theOther);
        const double own = std::fabs(averageTime - this->timeStamp());
        const double other = std::fabs(averageTime - theOther.timeStamp());
        const Self& nearer = own < other ? self() : static_cast<const Self&>(theOther);
        auto target = std::make_unique<Self>();
        target->setTimeStamp(averageTime);
        Self::Fields::copy(nearer, *target);
        target->calculateDataSize();
        target->refreshLists();
        return target;
    }

private:
    // Every load refreshes the values: the getters are constants here, so the calls are direct.
    template <std::size_t... I>
    void appendValues(TNDL_ListDataArray& out, std::index_sequence<I...>) const {
        if constexpr (sizeof...(I) > 0) out.insert(out.end(), {callValue<I>()...});
    }
    template <std::size_t I>
    double callValue() const {
        constexpr auto value = Self::kColumns[I].value;
        return value(self());
    }

    const Self& self() const { return static_cast<const Self&>(*this); }
    Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace velkor
