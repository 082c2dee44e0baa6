/*
 * Checks the parser's records: their JSON text and how it is read back, the number patterns behind
 * it, comparison, cloning, lookups in a measurement, sums and averages, and the SQL placeholders
 * with their values. Most tests build records in memory, write them with asJSONString() and
 * compare the text literally or pass it to readBack(), which parses it and fills a new record.
 * Records point to sensors, units and sets they do not own, and the JSON carries only the ids, so
 * a reader has to link them again. Some texts also go through Python, so the project's own reader
 * is not the only judge.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "base/error.h"
#include "parser/import_template.h"
#include "parser/record_measurement.h"
#include "parser/record_system.h"
#include "parser/value_format.h"
#include "parser/support/python_json.h"

using namespace velkor;

namespace {

// A small declaration: a spectrometer with its unit and spectrum quantity, plus a set.
struct Declarations {
    // The configuration is given with spaces on purpose: the record keeps it without them but
    // leaves number texts such as 1.50 as they were declared.
    TRecordSensor sensor{"NaI_1234", "Probe", "1", "Spectrometer",
                         R"({ "Channels": 512, "Gain": "34.5000", "x": 1.50 })"};
    TRecordUnit unit{"cps", "counts per second"};
    // Points to the sensor and unit beside it, so both must be declared first, and a copy of the
    // whole struct would still refer to the original's members.
    TRecordQuantity quantity{&sensor, "Spectrum", "array", "d", &unit, 0, 65535, 1, 0.01f, smClosest};
    TRecordSet set{"Imported data.", "Data imported by the kDAQ parser.", nullptr, true, false, false};
    // Records start without a number, id -1, and would be written without "id". The set is left
    // out because a newly made set already has id 0.
    Declarations() {
        sensor.id = 2;
        unit.id = 1;
        quantity.id = 3;
    }
};

std::unique_ptr<JsonDocument> parsed(const std::string& text) {
    auto doc = JsonDocument::fromText(text);
    EXPECT_TRUE(doc) << text;
    return doc;
}

template <class T>
std::unique_ptr<T> readBack(const std::string& text) {
    // The document ends with this function, so the returned record must hold its own copies of
    // everything it read.
    auto doc = parsed(text);
    return TRecordGeneric::createFromJSON<T>(doc->root());
}

}  // namespace

TEST(RecordJson, EveryRecordKindWritesItsPinnedText) {
    Declarations d;
    TRecordSystem system("h", "N1", "1", "c", "p");
    // Same fields as the record above, to show that id 0 is a real number and is written, whereas
    // -1 leaves the key out.
    TRecordSystem systemWithId("h", "N1", "1", "c", "p");
    systemWithId.id = 0;
    TRecordSystem escaped("a\"b\\c\tz\x01", "caf\xc3\xa9", "", "", "");
    TRecordSensor bare;
    bare.eId = "A";
    auto defaultQuantity = readBack<TRecordQuantity>("{}");
    // A linked sensor without a number still writes "sensor_id":-1, while a missing unit leaves
    // "unit_id" out altogether.
    TRecordSensor unnumbered("GPS_0001", "", "2", "GPS", "{}");
    TRecordQuantity lat(&unnumbered, "Lat", "number", "", nullptr, -90, 90, 1e-7f, 1e-7f, smInterpolate);
    TRecordTemplateQuantity shown;
    shown.sensor = &d.sensor;
    shown.qLabel = "Livetime";
    shown.qUnit = &d.unit;
    // Accuracy is set through its method because the number pattern is derived from it at the same
    // time.
    shown.setAccuracy(0.001f);
    shown.displayData = true;
    TRecordSet emptySet;
    TRecordSet child(&d.set);
    child.id = 1;
    child.sLabel = "Synchronized data";
    child.synchronized = true;
    child.script = "x=1";
    // Accuracy 0.01 gives the pattern "0.00", so the value 1 is written as 1.00. The records below
    // have no set and therefore no "s" key.
    TRecordData value(&d.quantity, &d.set, 1);
    TRecordQuantity barePattern;  // empty pattern: general form
    TRecordData plain(&barePattern, nullptr, 1);
    // JSON has no NaN, so a value that is not finite is written as null.
    TRecordData notFinite(&d.quantity, nullptr, std::nan(""));
    // Accuracy 0.05 gives one decimal; the array's third element is never set and keeps the fill
    // value, hence [1.0,2.5,0.0].
    TRecordQuantity tenths;
    tenths.setAccuracy(0.05f);
    TRecordDataArray array(3, &tenths, nullptr, 0);
    array.setValue(0, 1);
    array.setValue(1, 2.5f);
    TRecordDataArray emptyArray(0, &tenths, nullptr, 0);
    TRecordMeasurement measurement(encodeDate(2020, 1, 1));
    measurement.data.push_back(std::make_unique<TRecordData>(&d.quantity, &d.set, 0.5));
    measurement.data.push_back(std::make_unique<TRecordDataArray>(2, &tenths, nullptr, 3));
    // The default time is day 0 of the day count, which lies 25569 days before 1970: -25569 x
    // 86400000 ms = -2209161600000. Unlike a measurement made from a time, this one writes id 0.
    TRecordMeasurement made;

    const std::pair<const TRecordGeneric*, std::string> cases[] = {
        {&system, R"({"Hostname":"h","NorrikID":"N1","objectVersion":"1","CarrierVersion":"c","PSUVersion":"p"})"},
        {&systemWithId,
         R"({"id":0,"Hostname":"h","NorrikID":"N1","objectVersion":"1","CarrierVersion":"c","PSUVersion":"p"})"},
        {&escaped,
         "{\"Hostname\":\"a\\\"b\\\\c\\tz\\u0001\",\"NorrikID\":\"caf\xc3\xa9\",\"objectVersion\":\"\","
         "\"CarrierVersion\":\"\",\"PSUVersion\":\"\"}"},
        {&d.sensor, R"({"id":2,"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1",)"
                    R"("sensorConfig":{"Channels":512,"Gain":"34.5000","x":1.50}})"},
        {&bare, R"({"classID":"","eID":"A","objectVersion":"","sensorConfig":null})"},
        {&d.unit, R"({"id":1,"label":"cps","label_ex":"counts per second"})"},
        {&d.quantity, R"({"id":3,"measureLabel":"Spectrum","measureDescriptor":"d","sensor_id":2,"unit_id":1,)"
                      R"("measureType":"array","measureLow":0,"measureHigh":65535,"measureResolution":1,)"
                      R"("measureAccuracy":0.00999999977648258,"synchronisation_method":1})"},
        {defaultQuantity.get(), R"({"measureLabel":"Unknown","measureDescriptor":"","measureType":"number",)"
                                R"("measureLow":-3.40282346638529E38,"measureHigh":3.40282346638529E38,)"
                                R"("measureResolution":1.0000000116861E-7,"measureAccuracy":0.00999999977648258,)"
                                R"("synchronisation_method":0})"},
        {&lat, R"({"measureLabel":"Lat","measureDescriptor":"","sensor_id":-1,"measureType":"number",)"
               R"("measureLow":-90,"measureHigh":90,"measureResolution":1.0000000116861E-7,)"
               R"("measureAccuracy":1.0000000116861E-7,"synchronisation_method":0})"},
        {&emptySet,
         R"({"id":0,"label":"","description":"","raw":false,"synchronized":false,"processed":false,"script":""})"},
        {&child, R"({"id":1,"parent":0,"label":"Synchronized data","description":"","raw":false,)"
                 R"("synchronized":true,"processed":false,"script":"x=1"})"},
        {&value, R"({"s":0,"q":3,"v":1.00})"},
        {&plain, R"({"q":-1,"v":1})"},
        {&notFinite, R"({"q":3,"v":null})"},
        {&array, R"({"q":-1,"v":[1.0,2.5,0.0]})"},
        {&emptyArray, R"({"q":-1,"v":[]})"},
        {&measurement, R"({"vT":1577836800000,"data":[{"s":0,"q":3,"v":0.50},{"q":-1,"v":[3.0,3.0]}]})"},
        {&made, R"({"id":0,"vT":-2209161600000,"data":[]})"},
    };
    // Compared as text, so key order, number form and omitted keys are all pinned. The accuracy
    // 0.01 appears as 0.00999999977648258 because the float nearest to it is written with fifteen
    // digits.
    for (const auto& [record, text] : cases) EXPECT_EQ(record->asJSONString(), text);
    EXPECT_EQ(
        shown.getAsTemplateJSONString(),
        R"({"measureLabel":"Livetime","measureDescriptor":"","sensor_id":2,"unit_id":1,"measureType":"",)"
        R"("measureLow":0,"measureHigh":0,"measureResolution":0,"measureAccuracy":0.00100000004749745,)"
        R"("synchronisation_method":0,"measureUnit":"cps","measureUnitEx":"counts per second","displayData":true})");

    // Every text is valid JSON for an independent reader.
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.first->asJSONString());
    texts.push_back(shown.getAsTemplateJSONString());
    EXPECT_EQ(test::readWithPython(texts).size(), texts.size());
}

TEST(RecordJson, AStandardReaderReadsBackTheFields) {
    Declarations d;
    // Covers quotes, backslash, tab, line feed, the DEL character and multi-byte UTF-8 in one
    // text; the float fields below take awkward values for the same reason.
    d.quantity.descriptor = "quote \" backslash \\ tab \t line\nend \x7f \xc3\xa9\xe2\x82\xac";
    d.quantity.minimum = -1.17549435e-38f;
    d.quantity.maximum = 3.1415927f;
    d.quantity.resolution = 1e-7f;
    d.quantity.setAccuracy(0.05f);
    const std::string config =
        R"({"a":[1,2.50,{"b":null,"\u00e9\u20ac\ud83d\ude00":"\u0001\n"}],"big":123456789012345678901,"e":-1.5E-300})";
    TRecordSensor nested("X", "", "1", "External", config);
    // The last text wraps the plain configuration in an object, so that Python reads it once alone
    // and once inside the sensor, and the two results can be compared further down.
    const auto records = test::readWithPython(
        {d.quantity.asJSONString(), d.set.asJSONString(), nested.asJSONString(), "{\"c\":" + config + "}"});
    ASSERT_EQ(records.size(), 4u);

    const auto& q = records[0];
    const char* keys[] = {"id",
                          "measureLabel",
                          "measureDescriptor",
                          "sensor_id",
                          "unit_id",
                          "measureType",
                          "measureLow",
                          "measureHigh",
                          "measureResolution",
                          "measureAccuracy",
                          "synchronisation_method"};
    ASSERT_EQ(q.size(), std::size(keys));
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].key, keys[i]);
    EXPECT_EQ(q[1].payload, d.quantity.qLabel);
    EXPECT_EQ(q[2].payload, d.quantity.descriptor);
    const float floats[] = {d.quantity.minimum, d.quantity.maximum, d.quantity.resolution, d.quantity.accuracy()};
    // Entries 6 to 9 are low, high, resolution and accuracy. The text is read as a double and
    // narrowed, which must give exactly the float that was written.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<float>(std::stod(q[6 + i].payload)), floats[i]) << q[6 + i].key;
    EXPECT_EQ(q[10].payload, "1");

    const auto& s = records[1];
    ASSERT_EQ(s.size(), 7u);  // no parent
    EXPECT_EQ(s[1].payload, "Imported data.");
    // Entry 3 is "raw"; the reader marks booleans with kind 'b' and gives true as "1".
    EXPECT_EQ(s[3].kind, 'b');
    EXPECT_EQ(s[3].payload, "1");

    // The configuration as python reads it equals the configuration as declared.
    const auto& sensor = records[2];
    ASSERT_EQ(sensor.size(), 4u);  // no id
    EXPECT_EQ(sensor[3].key, "sensorConfig");
    EXPECT_EQ(sensor[3].payload, records[3][0].payload);
    // The declared text stays as it was apart from the hex digits of the escapes, which become
    // capitals. The 21-digit integer and the exponent form survive because they are not passed
    // through a floating-point number.
    EXPECT_EQ(
        nested.sensorConfig,
        R"({"a":[1,2.50,{"b":null,"\u00E9\u20AC\uD83D\uDE00":"\u0001\n"}],"big":123456789012345678901,"e":-1.5E-300})");
}

TEST(RecordJson, ReadingTakesDefaultsAndRequiredKeysRaise) {
    // System: five empty texts from {}, id unchanged, true.
    TRecordSystem system("h", "n", "o", "c", "p");
    system.id = 4;
    // Null reads as an empty text and the number 7 as "7"; the keys left out do not keep the old
    // values but empty them.
    auto doc = parsed(R"({"Hostname":null,"NorrikID":7})");
    EXPECT_TRUE(system.readFromJSON(doc->root()));
    EXPECT_EQ(system.hostName, "");
    EXPECT_EQ(system.norrikId, "7");
    EXPECT_EQ(system.psuVersion, "");
    EXPECT_EQ(system.id, 4);

    // Quantity: defaults and the derived pattern; unknown method ordinals read as the default.
    auto q = readBack<TRecordQuantity>(R"({"measureLow":"5","synchronisation_method":7,"measureAccuracy":null})");
    EXPECT_EQ(q->id, -1);
    EXPECT_EQ(q->qLabel, "Unknown");
    EXPECT_EQ(q->qType, "number");
    EXPECT_EQ(q->minimum, -FLT_MAX);
    EXPECT_EQ(q->maximum, FLT_MAX);
    EXPECT_EQ(q->resolution, 1e-7f);
    EXPECT_EQ(q->accuracy(), 0.01f);
    EXPECT_EQ(q->floatFormat(), "0.00");
    EXPECT_EQ(q->synchronisationMethod, smInterpolate);
    EXPECT_EQ(q->sensor, nullptr);

    // Set: id -1 and raw true without keys.
    auto set = readBack<TRecordSet>("{}");
    EXPECT_EQ(set->id, -1);
    EXPECT_TRUE(set->raw);
    EXPECT_FALSE(set->synchronized);

    // Values: "v", else "value", else 0.
    const std::pair<const char*, double> values[] = {{R"({"v":2})", 2},
                                                     {R"({"value":2.5})", 2.5},
                                                     {R"({"v":"3","value":2.5})", 2.5},
                                                     {"{}", 0},
                                                     {R"({"v":null})", 0}};
    // A "v" that is text does not count, so the third case moves on to "value" and gives 2.5
    // instead of 3.
    for (const auto& [text, expected] : values) EXPECT_EQ(readBack<TRecordData>(text)->value, expected) << text;

    // Required keys.
    const std::pair<std::function<void(const TJSONValue&)>, const char*> refused[] = {
        {[](const TJSONValue& v) { TRecordUnit().readFromJSON(v); }, R"({"label":"a","label_ex":"b"})"},
        {[](const TJSONValue& v) { TRecordUnit().readFromJSON(v); }, R"({"id":1,"label_ex":"b"})"},
        {[](const TJSONValue& v) { TRecordUnit().readFromJSON(v); }, R"({"id":1,"label":"a"})"},
        {[](const TJSONValue& v) { TRecordUnit().readFromJSON(v); }, R"({"id":1.5,"label":"a","label_ex":"b"})"},
        {[](const TJSONValue& v) { TRecordSensor().readFromJSON(v); }, R"({"classID":"GPS","eID":"G"})"},
        {[](const TJSONValue& v) { TRecordDataArray().readFromJSON(v); }, R"({"q":1})"},
        {[](const TJSONValue& v) { TRecordDataArray().readFromJSON(v); }, R"({"v":5})"},
        {[](const TJSONValue& v) { TRecordDataArray().readFromJSON(v); }, R"({"v":[1,"2"]})"},
        {[](const TJSONValue& v) { TRecordDataArray().readFromJSON(v); }, R"({"v":[1,1e39]})"},
    };
    // A unit needs id, label and label_ex, and the id must be whole. An array needs "v" as a list
    // of numbers, each within float range: 1e39 lies above the largest float, about 3.4e38, and is
    // refused rather than turned into infinity.
    for (const auto& [read, text] : refused) {
        auto d = parsed(text);
        EXPECT_THROW(read(d->root()), Error) << text;
    }
    auto unit = readBack<TRecordUnit>(R"({"id":5,"label":"s","label_ex":""})");
    EXPECT_EQ(unit->id, 5);
    EXPECT_EQ(unit->uLabel, "s");
}

TEST(RecordJson, WrittenRecordsReadBackToTheSameText) {
    Declarations d;
    TRecordSystem system("host \"1\"", "N1", "1", "c", "p");
    // Comparing the second text with the first covers the written fields at once, including the
    // escaped quotes in the host name.
    EXPECT_EQ(readBack<TRecordSystem>(system.asJSONString())->asJSONString(), system.asJSONString());
    EXPECT_EQ(readBack<TRecordSensor>(d.sensor.asJSONString())->asJSONString(), d.sensor.asJSONString());
    EXPECT_EQ(readBack<TRecordUnit>(d.unit.asJSONString())->asJSONString(), d.unit.asJSONString());
    EXPECT_EQ(readBack<TRecordSet>(d.set.asJSONString())->asJSONString(), d.set.asJSONString());

    // Floats survive exactly through the 15-digit texts; references are resolved by the reader.
    for (float x : {0.1f, 1e-7f, 3.4028235e38f, -1.4e-45f, 123456.79f, 0.3333333f}) {
        d.quantity.minimum = x;
        d.quantity.setAccuracy(x);
        auto back = readBack<TRecordQuantity>(d.quantity.asJSONString());
        EXPECT_EQ(back->minimum, x);
        EXPECT_EQ(back->accuracy(), x);
        EXPECT_EQ(back->floatFormat(), d.quantity.floatFormat());
        // Only the ids were in the text; without linking sensor and unit again, the second text
        // would lack "sensor_id" and "unit_id".
        back->sensor = &d.sensor;
        back->qUnit = &d.unit;
        EXPECT_EQ(back->asJSONString(), d.quantity.asJSONString());
    }

    // An array without a quantity has no pattern to round by, so even -7e-20 comes back exactly;
    // with two decimals it would be lost as 0.
    TRecordDataArray array(3, 0);
    array.setValue(0, 1.25f);
    array.setValue(2, -7e-20f);
    auto arrayBack = readBack<TRecordDataArray>(array.asJSONString());
    EXPECT_EQ(arrayBack->elements(), array.elements());
}

TEST(RecordQuantity, AccuracyDerivesTheNumberPattern) {
    // The number of decimals follows the power of ten nearest to the accuracy: 0.05 is about
    // 10^-1.3 and gives one, 0.0316 is about 10^-1.5003 and gives two. From 0.5 upwards no
    // decimals remain, and zero, negative or NaN accuracies fall back to "0.00".
    const std::pair<float, const char*> cases[] = {
        {0.01f, "0.00"}, {0.001f, "0.000"}, {0.05f, "0.0"}, {0.5f, "0."},         {1, "0."},        {10, "0."},
        {0, "0.00"},     {-1, "0.00"},      {NAN, "0.00"},  {1e-7f, "0.0000000"}, {0.0316f, "0.00"}};
    TRecordQuantity q;
    for (const auto& [accuracy, pattern] : cases) {
        q.setAccuracy(accuracy);
        EXPECT_EQ(q.floatFormat(), pattern) << accuracy;
    }
    // The constructor has to derive the pattern as well, not only setAccuracy().
    TRecordQuantity full(nullptr, "T", "number", "", nullptr, 0, 1, 1, 0.001f, smFirst);
    EXPECT_EQ(full.floatFormat(), "0.000");
}

TEST(RecordQuantity, SpectrumPredicatesCompareExactly) {
    TRecordSensor spectrometer("S", "", "", "Spectrometer", "{}"), velkor("V", "", "", "Velkor", "{}"),
        other("O", "", "", "spectrometer", "{}");
    // Class and label must fit together and match by case: StabSpectrum on a Spectrometer sensor
    // is neither kind, nor is Spectrum on a class written with a small s. A quantity without a
    // sensor answers false to all three.
    const std::tuple<TRecordSensor*, const char*, bool, bool> cases[] = {
        {&spectrometer, "Spectrum", true, false},      {&velkor, "StabSpectrum", false, true},
        {&spectrometer, "StabSpectrum", false, false}, {&other, "Spectrum", false, false},
        {&spectrometer, "spectrum", false, false},     {nullptr, "Spectrum", false, false}};
    for (const auto& [sensor, label, raw, stab] : cases) {
        TRecordQuantity q;
        q.sensor = sensor;
        q.qLabel = label;
        EXPECT_EQ(q.isRawSpectrum(), raw) << label;
        EXPECT_EQ(q.isStabSpectrum(), stab) << label;
        EXPECT_EQ(q.isSpectrum(), raw || stab) << label;
    }
}

TEST(ValueFormat, PatternsRoundHalfAwayFromZeroOnEighteenDigits) {
    // 0.125 is an exact tie and goes up to 0.13. A value that rounds to zero loses its minus sign,
    // as -0.001 shows, the pattern "0." writes no decimal point, and an empty pattern gives the
    // general form.
    const std::tuple<double, const char*, const char*> cases[] = {
        {3, "0.00", "3.00"},
        {12.5, "0.", "13"},
        {-12.5, "0.", "-13"},
        {1, "", "1"},
        {0.1, "", "0.1"},
        {2.675, "0.00", "2.67"},  // 2.67499999999999982
        {0.125, "0.00", "0.13"},
        {-0.001, "0.00", "0.00"},
        {0.0, "0.000", "0.000"},
        {999.996, "0.00", "1000.00"},
        {0.5, "0", "1"},
        {0.49, "0.", "0"},
        {1e20, "0.0", "100000000000000000000.0"},
        {1.5e-10, "0.00000000", "0.00000000"},
        {static_cast<double>(0.3f), "0.0000000000", "0.3000000119"}};
    for (const auto& [v, pattern, text] : cases) EXPECT_EQ(formatFloatPattern(v, pattern), text) << v << " " << pattern;
    // Appending gives the same texts; whole numbers take a shortcut of their own.
    const double wholes[] = {0.0, -0.0, 7, 9, 10, -7, 65535, 999999999999999.0, 1e15, -4096, 12.5};
    for (const char* pattern :
         {"0", "0.", "0.00", "0.000", "0.00000000", "0.0000000000000000", "0.00000000000000000", ""})
        for (const double v : wholes) {
            // The leading letter shows that the function appends and leaves the existing text in
            // place.
            std::string out = "x";
            appendFloatPattern(out, v, pattern);
            EXPECT_EQ(out, "x" + formatFloatPattern(v, pattern)) << v << " " << pattern;
        }
}

TEST(RecordIdentity, TypedComparisonsAndTheBaseComparison) {
    // The sensors share class and eID but differ in name, version and configuration, none of which
    // the typed comparison looks at.
    TRecordSensor a("NaI_1", "first", "1", "Spectrometer", "{}"), b("NaI_1", "second", "2", "Spectrometer", "[1]");
    EXPECT_TRUE(a.isIdentical(b));
    // Through a base reference the call takes the base comparison instead, which goes by the JSON
    // content and so sees the differing version and configuration. Which rule applies depends on
    // the static type at the call.
    const TRecordGeneric& ga = a;
    const TRecordGeneric& gb = b;
    EXPECT_FALSE(ga.isIdentical(gb));
    b.objectVersion = "1";
    b.sensorConfig = "{}";
    EXPECT_TRUE(ga.isIdentical(gb));  // the names are not part of the JSON object

    // Parent, id and script may differ between identical sets; the processed flag may not.
    TRecordSet s1("L", "D", nullptr, true, false, false), s2("L", "D", &s1, true, false, false);
    s2.id = 7;
    s2.script = "other";
    EXPECT_TRUE(s1.isIdentical(s2));
    s2.processed = true;
    EXPECT_FALSE(s1.isIdentical(s2));

    TRecordSystem y1("h", "n", "o", "c", "p"), y2("h", "n", "o", "c", "p");
    y2.id = 3;
    EXPECT_TRUE(y1.isIdentical(y2));

    // Values: sets and quantities identical by their own comparisons, NaN equals nothing.
    TRecordQuantity q1(&a, "Spectrum", "", "", nullptr, 0, 0, 0, 0, smInterpolate);
    TRecordQuantity q2(&b, "Spectrum", "", "", nullptr, 0, 0, 0, 0, smInterpolate);
    TRecordSet other("L", "D", nullptr, true, false, false);
    // The sets are separate objects with equal content, so values are matched by comparison and
    // not by address. A set on one side only makes them differ, while none on either side is a
    // match.
    EXPECT_TRUE(TRecordData(&q1, &s1, 2).isIdentical(TRecordData(&q2, &other, 2)));
    EXPECT_FALSE(TRecordData(&q1, &s1, 2).isIdentical(TRecordData(&q2, nullptr, 2)));
    EXPECT_TRUE(TRecordData(&q1, nullptr, 2).isIdentical(TRecordData(&q2, nullptr, 2)));
    EXPECT_FALSE(TRecordData(&q1, &s1, NAN).isIdentical(TRecordData(&q1, &s1, NAN)));
    TRecordDataArray x(2, &q1, &s1, 1), z(2, &q2, &other, 1);
    EXPECT_TRUE(x.isIdentical(z));
    z.setValue(1, 2);
    EXPECT_FALSE(x.isIdentical(z));
    // Shortening cuts from the end, so the changed second element goes and the first one stays.
    z.setArrayLength(1);
    EXPECT_EQ(z.elements(), std::pmr::vector<float>{1});
}

TEST(RecordClone, ClonesKeepWhatTheirJsonCarries) {
    Declarations d;
    d.sensor.id = 5;
    d.sensor.DBId = 9;
    // The clone carries what the JSON holds: the id stays, while name and DBId are not part of the
    // text and return to their defaults.
    auto sensor = d.sensor.clone();
    EXPECT_EQ(sensor->id, 5);
    EXPECT_EQ(sensor->name, "");
    EXPECT_EQ(sensor->DBId, -1);
    EXPECT_EQ(sensor->asJSONString(), d.sensor.asJSONString());
    // The label is the name if there is one, else the class, else "Unknown"; the clone lost its
    // name and so answers with its class.
    EXPECT_EQ(d.sensor.getLabel(), "Probe");
    EXPECT_EQ(sensor->getLabel(), "Spectrometer");
    EXPECT_EQ(TRecordSensor().getLabel(), "Unknown");

    // Units and systems do not follow the sensor here: their clones start without a number
    // although the originals have one.
    EXPECT_EQ(d.unit.clone()->id, -1);
    TRecordSystem system("h", "n", "o", "c", "p");
    system.id = 2;
    EXPECT_EQ(system.clone()->id, -1);

    TRecordTemplateQuantity tq;
    tq.sensor = &d.sensor;
    tq.qUnit = &d.unit;
    tq.qLabel = "Spectrum";
    tq.id = 4;
    tq.setAccuracy(0.001f);
    tq.displayData = true;
    std::unique_ptr<TRecordQuantity> q = tq.clone();
    // Cloning a template quantity gives a plain quantity, so displayData is gone. Sensor and unit
    // remain links to the same objects, which must outlive the clone.
    EXPECT_EQ(dynamic_cast<TRecordTemplateQuantity*>(q.get()), nullptr);
    EXPECT_EQ(q->asJSONString(), tq.asJSONString());
    EXPECT_EQ(q->sensor, &d.sensor);
    EXPECT_EQ(q->DBId, -1);

    TRecordSet child(&d.set);
    child.id = 3;
    child.script = "s";
    auto set = child.clone();
    EXPECT_EQ(set->id, 3);
    // The link to the parent is dropped, so whoever clones a tree of sets has to join it again; id
    // and script are kept.
    EXPECT_EQ(set->parent, nullptr);
    EXPECT_EQ(set->script, "s");
    EXPECT_EQ(set->DBId, 0);

    TRecordMeasurement m(45000.5);
    m.fileNr = 3;
    m.data.push_back(std::make_unique<TRecordData>(&d.quantity, &d.set, 1.5));
    m.data.push_back(std::make_unique<TRecordDataArray>(4, &d.quantity, &d.set, 2));
    auto copy = m.clone();
    EXPECT_EQ(copy->fileNr, 0);
    EXPECT_EQ(copy->id, -1);
    ASSERT_EQ(copy->data.size(), 2u);
    // The array must still be an array after cloning and not be reduced to a single value. The
    // file number, by contrast, is reset to 0.
    EXPECT_NE(dynamic_cast<TRecordDataArray*>(copy->data[1].get()), nullptr);
    EXPECT_EQ(copy->asJSONString(), m.asJSONString());
    EXPECT_TRUE(copy->isIdentical(m));
}

TEST(RecordDataArray, IndexingGrowsOnWriteAndRaisesOnRead) {
    // 1.1 is given as a double but stored as a float, hence the comparison with 1.1f.
    TRecordDataArray a(3, 1.1);
    EXPECT_EQ(a.getValue(2), 1.1f);
    // The inner handler checks the message and throws on, so that the outer check still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                a.getValue(3);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Index out of bounds in TRecordDataArray.getValue.");
                throw;
            }
        },
        Error);
    a.setValue(3, 5);
    EXPECT_EQ(a.arrayLength(), 4);
    EXPECT_EQ(a.getValue(3), 5);
    // Writing far past the end fills the gap with zeros, so index 8 reads 0 after index 9 was set.
    a.setValue(9, 1);
    EXPECT_EQ(a.getValue(8), 0);
    // The longest array has 65535 elements, which makes 65534 the last index; writing to 65535
    // would need one more and raises.
    EXPECT_THROW(a.setValue(65535, 1), Error);
    a.setValue(65534, 1);
    EXPECT_EQ(a.arrayLength(), 65535);
}

TEST(RecordData, SumsAndAveragesRefuseForeignItems) {
    // Both quantities are built alike, yet values of the second are refused below: equal fields do
    // not make an item belong to the target.
    TRecordQuantity q, other;
    TRecordData d1(&q, nullptr, 1), d2(&q, nullptr, 2.5), foreign(&other, nullptr, 9);
    TRecordData target(&q, nullptr, 7);
    EXPECT_TRUE(target.setValueAsSum({&d1, &d2}));
    EXPECT_EQ(target.value, 3.5);
    EXPECT_TRUE(target.setValueAsAverage({&d1, &d2}));
    EXPECT_EQ(target.value, 1.75);
    // A refusal leaves the target as it was, so 1.75 from the average before is still there.
    EXPECT_FALSE(target.setValueAsSum({&d1, &foreign}));
    EXPECT_EQ(target.value, 1.75);
    // An average over nothing is refused since there is nothing to divide by, whereas a sum over
    // nothing succeeds and sets 0.
    EXPECT_FALSE(target.setValueAsAverage({}));
    EXPECT_EQ(target.value, 1.75);
    EXPECT_TRUE(target.setValueAsSum({}));
    EXPECT_EQ(target.value, 0);

    TRecordDataArray a1(2, &q, nullptr, 1), a2(2, &q, nullptr, 2), shorter(1, &q, nullptr, 1),
        alien(2, &other, nullptr, 1);
    // The arrays are now {1, 1} and {2, 4}, so the sum is {3, 5} and the average {1.5, 2.5}.
    a2.setValue(1, 4);
    TRecordDataArray sum(2, &q, nullptr, 9);
    EXPECT_TRUE(sum.setValueAsSum({&a1, &a2}));
    EXPECT_EQ(sum.elements(), (std::pmr::vector<float>{3, 5}));
    EXPECT_TRUE(sum.setValueAsAverage({&a1, &a2}));
    EXPECT_EQ(sum.elements(), (std::pmr::vector<float>{1.5f, 2.5f}));
    // Items must match the target in length as well as in quantity; both refusals leave the
    // elements alone. The empty sum at the end clears them but keeps the length of two.
    EXPECT_FALSE(sum.setValueAsSum({&a1, &shorter}));
    EXPECT_FALSE(sum.setValueAsSum({&alien}));
    EXPECT_FALSE(sum.setValueAsAverage({}));
    EXPECT_EQ(sum.elements(), (std::pmr::vector<float>{1.5f, 2.5f}));
    EXPECT_TRUE(sum.setValueAsSum({}));
    EXPECT_EQ(sum.elements(), (std::pmr::vector<float>{0, 0}));
}

TEST(RecordMeasurement, TimeAndValuesInJsonAndLookups) {
    // 2020-01-01 00:00 as milliseconds since 1970; the data list is never read.
    auto m = readBack<TRecordMeasurement>(R"({"vT":1577836800000,"data":[{"q":1,"v":2}]})");
    EXPECT_EQ(m->timestamp, encodeDate(2020, 1, 1));
    EXPECT_EQ(m->id, -1);
    EXPECT_TRUE(m->data.empty());
    EXPECT_EQ(m->asJSONString(), R"({"vT":1577836800000,"data":[]})");
    // The time must be whole milliseconds; 1.5 counts as missing and reads as 0 ms, which is day
    // 25569, 1970-01-01.
    EXPECT_EQ(readBack<TRecordMeasurement>(R"({"vT":1.5})")->timestamp, 25569.0);
    EXPECT_EQ(readBack<TRecordMeasurement>("{}")->timestamp, 25569.0);
    // A kDAQ time in whole milliseconds survives the day count.
    EXPECT_EQ(readBack<TRecordMeasurement>(R"({"id":4,"vT":1714558830750})")->asJSONString(),
              R"({"id":4,"vT":1714558830750,"data":[]})");

    Declarations d;
    TRecordSensor gps("GPS_1", "", "", "GPS", "{}");
    TRecordQuantity lat(&gps, "Lat", "number", "", &d.unit, 0, 0, 0, 0, smInterpolate);
    TRecordSet second;
    TRecordMeasurement r(45000);
    r.data.push_back(std::make_unique<TRecordData>(&lat, &second, 1));
    r.data.push_back(std::make_unique<TRecordDataArray>(2, &d.quantity, &d.set, 0));
    r.data.push_back(std::make_unique<TRecordData>(&lat, &d.set, 2));
    // A null set stands for any set, and the first value in list order wins. Naming a set narrows
    // the search, and quantity and set must then both fit the same value.
    EXPECT_EQ(r.getData(&lat, nullptr)->value, 1);
    EXPECT_EQ(r.getData(&lat, &d.set)->value, 2);
    EXPECT_EQ(r.getData(&d.quantity, &second), nullptr);
    EXPECT_EQ(r.getAllData(&lat, nullptr).size(), 2u);
    // One entry for each value in list order, so a quantity stored for two sets appears twice.
    EXPECT_EQ(r.quantities(), (std::vector<TRecordQuantity*>{&lat, &d.quantity, &lat}));
    EXPECT_TRUE(r.hasQuantity(&lat));
    EXPECT_TRUE(r.hasRawSpectrumQuantity());
    EXPECT_EQ(r.getRawSpectrumData(), r.data[1].get());
    EXPECT_EQ(r.getRawSpectrumQuantity(), &d.quantity);
    EXPECT_FALSE(TRecordMeasurement(1).hasRawSpectrumQuantity());

    const std::pair<std::function<void()>, const char*> obsolete[] = {
        {[&] { r.filterDataByQuantityAndSet(&lat, nullptr); },
         "Deprecated, use TRecordMeasurement.getAllData instead."},
        {[&] { r.getDataByQuantityAndSet(&lat, nullptr); }, "Deprecated, use TRecordMeasurement.getData instead."}};
    // Both calls must throw; a normal return reaches ADD_FAILURE and fails the test.
    for (const auto& [call, text] : obsolete) {
        try {
            call();
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

TEST(RecordGeneric, SqlTextsHoldPlaceholdersAndTheValuesComeApart) {
    Declarations d;
    // The quote and the SQL words must turn up only in sqlValues(), unchanged, and never in the
    // statement text, which holds nothing but placeholders.
    d.sensor.classID = "x'); DROP TABLE sensors; --";
    EXPECT_EQ(d.sensor.asSQLInsert(), "(?, ?, ?, ?, ?)");
    EXPECT_EQ(d.sensor.sqlValues(),
              (TStringList{"2", d.sensor.classID, "NaI_1234", "1", R"({"Channels":512,"Gain":"34.5000","x":1.50})"}));
    EXPECT_EQ(d.unit.asSQLInsert(), "(?, ?, ?)");
    EXPECT_EQ(d.quantity.asSQLInsert(), "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Values stand in the order of the JSON keys, so entry 9 is the accuracy, written as in the
    // JSON.
    EXPECT_EQ(d.quantity.sqlValues()[9], "0.00999999977648258");
    // Without a number there is no row to insert: the statement is empty, and the value list must
    // be empty too so that the two still match.
    d.sensor.id = -1;
    EXPECT_EQ(d.sensor.asSQLInsert(), "");
    EXPECT_TRUE(d.sensor.sqlValues().empty());
    d.quantity.qUnit = nullptr;
    EXPECT_EQ(d.quantity.asSQLInsert(), "");
    EXPECT_EQ(TRecordSet().asSQLInsert(), "");
    EXPECT_EQ(d.unit.asDataSQLInsert(), "");

    auto value = d.unit.asJSONValue();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->root().readText("label", ""), "cps");
    auto fromId = TRecordGeneric::createFromId<TRecordUnit>(12);
    EXPECT_EQ(fromId->id, 12);
    EXPECT_FALSE(fromId->writeToDB(12));
}
