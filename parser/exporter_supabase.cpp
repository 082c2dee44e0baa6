/*
 * Sends a project's records as rows to REST tables and keeps each row's id in the record's DBId,
 * where rows sent later pick it up as a link. Execute runs the steps in a fixed order and skips
 * the rest once one fails; nothing here takes back rows already sent. Systems, units, sensors and
 * quantities are looked up and reused when an equal row exists, while sets, measurements and data
 * are inserted anew. All requests go through helper_, which one run uses up: it is released at the
 * end and the count of calls is kept.
 */
#include "parser/exporter_supabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

#include "parser/json_writer.h"
#include "parser/value_format.h"

namespace velkor {
namespace {

// In days, like the timestamps it is subtracted from.
constexpr TDateTime kUnixEpoch = 25569.0;

// Equal floats match at once, which also covers equal infinities, whose difference would be NaN.
// Otherwise the gap may be a ten-thousandth of the smaller magnitude, or 0.0001 if that is more:
// 2000 and 2000.1 match with a tolerance of 0.2, and 0 and 0.00005 match by the lower limit. NaN
// matches nothing.
bool doublesMatch(double a, double b) {
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    if (fa == fb) return true;
    const double tolerance = std::max(std::min(std::fabs(fa), std::fabs(fb)) * 0.0001, 0.0001);
    return std::fabs(static_cast<double>(fa) - static_cast<double>(fb)) <= tolerance;
}

bool valueMatches(const TRowValue& value, const TJSONValue& member) {
    if (member.isNull()) return false;
    if (const auto* s = std::get_if<std::string>(&value)) return member.isString() && member.text() == *s;
    // dictionaryToJSON writes a bool as 1 or 0, yet a number in the answer does not match here,
    // only a JSON Boolean.
    if (const auto* b = std::get_if<bool>(&value)) return member.kind() == JsonKind::Boolean && member.boolean() == *b;
    if (const auto* d = std::get_if<double>(&value)) {
        double v;
        return member.toDouble(v) && doublesMatch(*d, v);
    }
    // Both integer types are compared in 64 bits, so an answer of 4294967297 is not cut down to 1
    // and taken for a match.
    std::int64_t v;
    const std::int64_t expected =
        std::holds_alternative<std::int32_t>(value) ? std::get<std::int32_t>(value) : std::get<std::uint8_t>(value);
    return member.toInt64(v) && v == expected;
}

bool rowMatches(const TRowDictionary& row, const TJSONValue& element) {
    if (!element.isObject()) return false;
    // Members the element has beyond those of the row, such as its id, do not hinder a match.
    for (const auto& [name, value] : row) {
        const auto member = element.find(name);
        if (!member || !valueMatches(value, *member)) return false;
    }
    return true;
}

// The answer repeats a sent member; a text may come back as the number it stands for.
bool echoes(const TRowDictionary& row, const char* name, const TJSONValue& element) {
    const auto sent = std::find_if(row.begin(), row.end(), [&](const auto& m) { return m.first == name; });
    const auto member = element.find(name);
    if (sent == row.end() || !member) return false;
    // A returned number must have exactly the text that was sent: "129600000" agrees with
    // 129600000.
    if (const auto* s = std::get_if<std::string>(&sent->second))
        return (member->isString() || member->isNumber()) && member->text() == *s;
    return valueMatches(sent->second, *member);
}

// The element's "id" when it is an object with an integer id in range, else -1.
std::int32_t rowId(const TJSONValue& element) {
    if (!element.isObject()) return -1;
    const auto id = element.find("id");
    std::int64_t v;
    // -1 marks a missing id throughout, so negative ids are refused, and 2147483648 is refused
    // because it would not survive the cast.
    if (!id || !id->toInt64(v) || v < 0 || v > INT32_MAX) return -1;
    return static_cast<std::int32_t>(v);
}

// Takes texts and integers only. The first filterCount members of a row given to findOrInsert must
// therefore be of these types; a double or a bool throws.
std::string filterText(const TRowValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* i = std::get_if<std::int32_t>(&value)) return std::to_string(*i);
    if (const auto* u = std::get_if<std::uint8_t>(&value)) return std::to_string(*u);
    throw Error("Unsupported filter value.");
}

// The first value of exactly this quantity in the measurement's own order, passing over arrays and
// sets that are not exported. The measurement keeps ownership; null means it has no such value.
TRecordData* firstScalar(const TRecordMeasurement& m, const TRecordQuantity* q, const TExporterGeneric& e) {
    for (const auto& d : m.data)
        if (d->quantity == q && !dynamic_cast<const TRecordDataArray*>(d.get()) && e.isExportedSet(d->dSet))
            return d.get();
    return nullptr;
}

// A missing link is sent as -1, the same number as a record that has no id yet.
std::int32_t dbIdOf(const TRecordGeneric* record) { return record ? record->DBId : -1; }

}  // namespace

TExporterSupabase::TExporterSupabase(TVelkorProject* project, std::string accessToken, std::int32_t databaseId,
                                     const SupabaseSettings& settings, std::unique_ptr<SupabaseTransport> transport)
    : TExporterGeneric(project), databaseId(databaseId) {
    // A fault in the settings is kept as text instead of leaving the constructor, and Execute
    // reports it before any request is made. An address that throws skips the checks of the key
    // and the token, so one message is kept.
    try {
        restBase_ = supabaseRestBase(settings.address);
        // Both go into headers: a line break in either would add headers of its own.
        if (settings.apiKey.empty()) settingsError_ = "The API key of the Supabase service has not been set.";
        else if (hasControlCharacter(settings.apiKey))
            settingsError_ = "The API key of the Supabase service holds control characters.";
        else if (hasControlCharacter(accessToken))
            settingsError_ = "The access token for the Supabase service holds control characters.";
    } catch (const Error& e) {
        settingsError_ = e.what();
    }
    // The callback asks terminated() through this, so the transport must not outlive the exporter;
    // helper_, a member, takes it over.
    if (!transport)
        transport = std::make_unique<CurlTransport>(
            settings.connectTimeoutMs, settings.responseTimeoutMs, [this] { return terminated(); },
            settings.maxAnswerBytes);
    // accessToken is moved away here, so its check has to come earlier.
    helper_ = std::make_unique<TSupabaseHelper>(settings.apiKey, std::move(accessToken), std::move(transport));
    helper_->addSecret(settings.address);
}

std::string TExporterSupabase::dictionaryToJSON(const TRowDictionary& row) {
    std::string out;
    JsonObjectWriter w(out);
    for (const auto& [name, value] : row) {
        // The last branch takes whatever is left to be a bool. A type added to TRowValue needs a
        // branch of its own before it, or std::get throws.
        if (const auto* s = std::get_if<std::string>(&value)) w.text(name, *s);
        else if (const auto* i = std::get_if<std::int32_t>(&value)) w.integer(name, *i);
        else if (const auto* u = std::get_if<std::uint8_t>(&value)) w.integer(name, *u);
        else if (const auto* d = std::get_if<double>(&value)) w.number(name, *d);
        else w.integer(name, std::get<bool>(value) ? 1 : 0);
    }
    w.close();
    return out;
}

// The search ends at the first equal element even if its id is unusable; the result is then -1, as
// if nothing had been found.
std::int32_t TExporterSupabase::findRecordId(const TRowDictionary& row, const TJSONValue& rows) {
    for (const TJSONValue& element : rows.elements())
        if (rowMatches(row, element)) return rowId(element);
    return -1;
}

// One byte for the byte order, four for the geometry type, then x at byte 5 and y at byte 13,
// giving 42 hex digits. Note the swap: latitude is the first argument but longitude is written
// first. Latitude 0 and longitude 1 give 0101000000, 000000000000F03F and sixteen zeros.
std::string TExporterSupabase::pointAsWKBHex(double latitude, double longitude) {
    static const char* hex = "0123456789ABCDEF";
    unsigned char bytes[21] = {1, 1, 0, 0, 0};
    const double xy[2] = {longitude, latitude};
    for (int k = 0; k < 2; ++k) {
        std::uint64_t bits;
        std::memcpy(&bits, &xy[k], sizeof bits);
        // Shifting takes the lowest byte first whatever the byte order of the machine, as the
        // leading 1 promises.
        for (int b = 0; b < 8; ++b) bytes[5 + 8 * k + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::int32_t TExporterSupabase::insertRecord(const std::string& table, const TRowDictionary& row) {
    const JsonDocument* answer = helper_->postData(restBase_ + table, dictionaryToJSON(row));
    // No message is added here: Execute has routed the helper's errors to reportError.
    if (!answer) return -1;
    const TJSONValue rows = answer->root();
    // Exactly one row must come back; the size test also keeps front() off an empty list.
    const std::int32_t id = rows.size() == 1 ? rowId(rows.elements().front()) : -1;
    if (id == -1) reportError("Failed to insert a record of type " + table + ".");
    return id;
}

// Records and rows are paired by index, so records must not be longer than rows. With nothing
// echoed, the number of rows and their ids are all that is checked.
bool TExporterSupabase::insertRecords(const std::string& table, const std::vector<TRowDictionary>& rows,
                                      const std::vector<TRecordGeneric*>& records,
                                      std::span<const char* const> echoed) {
    if (rows.empty()) return true;
    std::string body = "[";
    for (const auto& row : rows) {
        // A body longer than the opening bracket already holds a row and needs a comma.
        if (body.size() > 1) body.push_back(',');
        body += dictionaryToJSON(row);
    }
    body.push_back(']');
    // Only the members checked come back.
    std::string url = restBase_ + table + "?select=id";
    for (const char* name : echoed) url += std::string(",") + name;
    const JsonDocument* answer = helper_->postData(url, body);
    // Without an answer the records keep the DBId they had; the ids are written further down.
    if (!answer) return false;
    const std::vector<TJSONValue> elements = answer->root().elements();
    bool confirmed = elements.size() == rows.size();
    std::vector<std::int32_t> ids(rows.size(), -1);
    // Stops at the first row that fails. A wrong number of rows keeps the loop from starting, so
    // elements[k] stays within range.
    for (std::size_t k = 0; confirmed && k < rows.size(); ++k) {
        ids[k] = rowId(elements[k]);
        const bool same =
            std::all_of(echoed.begin(), echoed.end(), [&](const char* n) { return echoes(rows[k], n, elements[k]); });
        confirmed = ids[k] != -1 && same;
    }
    // Ids are given only when every row is confirmed in its place.
    for (std::size_t k = 0; k < records.size(); ++k) records[k]->DBId = confirmed ? ids[k] : -1;
    if (!confirmed) reportError("Failed to insert a record of type " + table + ".");
    return confirmed;
}

// The filter narrows the answer and findRecordId then compares the whole row. For a unit with the
// label V and the long label Volt the query is units?label=eq.V&label_ex=eq.Volt&order=id.asc. The
// members to filter by must come first in the row.
std::int32_t TExporterSupabase::findOrInsert(const std::string& table, const TRowDictionary& row,
                                             std::size_t filterCount, bool& isNew) {
    isNew = false;
    std::string url = restBase_ + table + "?";
    for (std::size_t k = 0; k < filterCount; ++k)
        url += row[k].first + "=eq." + percentEncode(filterText(row[k].second)) + "&";
    // In ascending order the lowest id wins when several rows are equal, so repeated exports
    // settle on the same one.
    url += "order=id.asc";
    const JsonDocument* rows = helper_->getData(url);
    // A failed lookup must not lead to an insert, which could double a row that exists.
    if (!rows) return -1;
    const std::int32_t found = findRecordId(row, rows->root());
    if (found != -1) return found;
    const std::int32_t id = insertRecord(table, row);
    isNew = id != -1;
    return id;
}

// Both quantities are needed before anything is sent. Several candidates bring a warning and the
// first of each is taken.
bool TExporterSupabase::findPositionQuantities() {
    const auto lats = velkorProject->getQuantities("GPS", "Lat");
    const auto lons = velkorProject->getQuantities("GPS", "Lon");
    if (lats.empty() || lons.empty()) {
        reportError("Unable to find quantities for latitude and longitude.");
        return false;
    }
    if (lats.size() > 1 || lons.size() > 1)
        reportWarning(
            "Multiple quantities for latitude and longitude found. Use a template upon importing to select "
            "specific quantities.");
    latitudeQuantity = lats.front();
    longitudeQuantity = lons.front();
    // Both also join the required quantities, because uploadMeasurements reads them from every
    // measurement it is given.
    requiredQuantities.push_back(latitudeQuantity);
    requiredQuantities.push_back(longitudeQuantity);
    return true;
}

// The whole system record is one JSON text that serves as filter and comparison alike, so a change
// in any of its members leads to a new row.
bool TExporterSupabase::uploadSystem() {
    TRecordSystem& system = velkorProject->system();
    bool isNew;
    system.DBId = findOrInsert("systems", {{"system", system.asJSONString()}}, 1, isNew);
    if (isNew) reportInfo("New system added to the database.");
    return system.DBId != -1;
}

// Needs the id that uploadSystem has just stored. A system with id 7 gives the body {"systems_id":
// 7}.
bool TExporterSupabase::updateDataset() {
    const std::string body = "{\"systems_id\": " + std::to_string(velkorProject->system().DBId) + "}";
    if (helper_->patchData(restBase_ + "user_datasets?id=eq." + std::to_string(databaseId), body)) return true;
    reportError("Failed to update systems id.");
    return false;
}

// Every set of the project is inserted without a lookup, since it belongs to this dataset; another
// export adds the sets again. uploadData later links the values to these ids.
bool TExporterSupabase::uploadSets() {
    for (const auto& set : velkorProject->sets) {
        if (terminated()) return false;
        set->DBId = insertRecord("m_sets", {{"user_datasets_id", databaseId},
                                            {"label", set->sLabel},
                                            {"description", set->description},
                                            {"raw", set->raw},
                                            {"synchronized", set->synchronized},
                                            {"processed", set->processed}});
        if (set->DBId == -1) return false;
    }
    reportInfo(std::to_string(velkorProject->sets.size()) + " sets added to the database.");
    return true;
}

// Stores the id before testing it, so the record that failed holds -1 while those before it keep
// their ids. Rows that were found are passed over in silence.
template <class Record, class RowOf>
bool TExporterSupabase::findOrInsertEach(const std::string& table, const std::vector<std::unique_ptr<Record>>& records,
                                         std::size_t filterCount, const std::string& announce, RowOf rowOf) {
    for (const auto& record : records) {
        if (terminated()) return false;
        const auto [row, label] = rowOf(*record);
        bool isNew;
        record->DBId = findOrInsert(table, row, filterCount, isNew);
        if (isNew) reportInfo(announce + label + ".");
        if (record->DBId == -1) return false;
    }
    return true;
}

// Must come before uploadQuantities, which writes the units' ids into its rows.
bool TExporterSupabase::uploadUnits() {
    return findOrInsertEach(
        "units", velkorProject->units, 2, "New unit added to the database: ", [](const TRecordUnit& u) {
            return std::pair{TRowDictionary{{"label", u.uLabel}, {"label_ex", u.uLabelEx}}, u.uLabel};
        });
}

bool TExporterSupabase::uploadSensors() {
    // Looked up by the short members; the configuration is compared in the answer.
    return findOrInsertEach("sensors", velkorProject->sensors, 3,
                            "New sensor added to the database: ", [](const TRecordSensor& s) {
                                // The first three members form the query. The configuration has to
                                // stay behind them, or it would go into the URL.
                                return std::pair{TRowDictionary{{"class_id", s.classID},
                                                                {"e_id", s.eId},
                                                                {"object_version", s.objectVersion},
                                                                {"sensor_config", s.sensorConfig}},
                                                 s.eId};
                            });
}

bool TExporterSupabase::uploadQuantities() {
    return findOrInsertEach(
        "quantities", velkorProject->quantities, 5,
        "New quantity added to the database: ", [](const TRecordQuantity& q) {
            // The five members of the filter come first; the four doubles after them could not be
            // filtered by and are compared with the tolerance of doublesMatch. A high limit of 100
            // therefore equals a stored 100.005.
            return std::pair{
                TRowDictionary{{"units_id", dbIdOf(q.qUnit)},
                               {"measure_label", q.qLabel},
                               {"measure_descriptor", q.descriptor},
                               {"measure_type", q.qType},
                               {"synchronisation_method", static_cast<std::uint8_t>(q.synchronisationMethod)},
                               {"measure_low", static_cast<double>(q.minimum)},
                               {"measure_high", static_cast<double>(q.maximum)},
                               {"measure_resolution", static_cast<double>(q.resolution)},
                               {"measure_accuracy", static_cast<double>(q.accuracy())}},
                q.qLabel};
        });
}

// Empties both lists even when the request fails, and counts the rows regardless; the count is
// announced only after every batch has succeeded.
bool TExporterSupabase::sendBatch(const std::string& table, std::vector<TRowDictionary>& rows,
                                  std::vector<TRecordGeneric*>& records, std::span<const char* const> echoed,
                                  std::size_t& count) {
    if (terminated()) return false;
    const bool ok = insertRecords(table, rows, records, echoed);
    count += rows.size();
    rows.clear();
    records.clear();
    return ok;
}

// Walks the measurements once, collecting rows until a batch is full. Rows and records must grow
// together in addRows, one record for each row, because insertRecords pairs them by index.
template <class AddRows>
bool TExporterSupabase::uploadBatched(const std::string& table, std::span<const char* const> echoed,
                                      std::size_t batchSize, double progressFrom, double progressSpan,
                                      const std::string& announce, AddRows addRows) {
    const auto& measurements = velkorProject->measurements;
    const double n = static_cast<double>(measurements.size());
    std::vector<TRowDictionary> rows;
    std::vector<TRecordGeneric*> records;
    std::size_t count = 0;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        // Measurements that are not accepted count as well. With 4000 measurements, a start of
        // 0.06 and a span of 0.19, index 2000 reports 0.155. An empty list never gets to the
        // division by n.
        if (i % 1000 == 0) reportProgress(static_cast<float>(static_cast<double>(i) * progressSpan / n + progressFrom));
        TRecordMeasurement& m = *measurements[i];
        if (!acceptMeasurement(m)) continue;
        // The rows of one measurement stay in one request: 998 waiting rows and 5 more go out as
        // 1003.
        addRows(m, rows, records);
        // A batch goes after the measurement that brings it to its size or beyond.
        if (rows.size() >= batchSize && !sendBatch(table, rows, records, echoed, count)) return false;
    }
    // Sends the remainder; with no rows left it succeeds without a request.
    if (!sendBatch(table, rows, records, echoed, count)) return false;
    reportInfo(std::to_string(count) + announce);
    return true;
}

bool TExporterSupabase::uploadMeasurements() {
    static constexpr const char* kEchoed[] = {"v_t"};
    return uploadBatched("measurements", kEchoed, kMeasurementBatch, 0.06, 0.19, " measurements added to the database.",
                         [this](TRecordMeasurement& m, auto& rows, auto& records) {
                             // Both pointers are used untested, so an accepted measurement has to
                             // hold a latitude and a longitude.
                             const double lat = m.getData(latitudeQuantity, nullptr)->value;
                             const double lon = m.getData(longitudeQuantity, nullptr)->value;
                             // Days become whole milliseconds as text: a timestamp of 25570.5 lies
                             // 1.5 days after the epoch and gives 129600000. The same text is then
                             // looked for in the answer.
                             rows.push_back({{"v_t", formatFloatPattern((m.timestamp - kUnixEpoch) * 86400000.0, "0")},
                                             {"geom", pointAsWKBHex(lat, lon)}});
                             records.push_back(&m);
                         });
}

// Relies on the ids stored by the steps before it. Each measurement adds at most one row for each
// entry of exportedQuantities, and none for a quantity it has no scalar value of.
bool TExporterSupabase::uploadData() {
    static constexpr const char* kEchoed[] = {"measurements_id", "quantities_id"};
    return uploadBatched("data", kEchoed, kDataBatch, 0.25, 0.75, " data records added to the database.",
                         [this](TRecordMeasurement& m, auto& rows, auto& records) {
                             for (TRecordQuantity* q : exportedQuantities) {
                                 TRecordData* d = firstScalar(m, q, *this);
                                 if (!d) continue;
                                 // The measurement's and the quantity's ids are compared in the
                                 // answer, so a value cannot take the id of a row that belongs to
                                 // another pair.
                                 rows.push_back({{"measurements_id", m.DBId},
                                                 {"m_sets_id", dbIdOf(d->dSet)},
                                                 {"quantities_id", q->DBId},
                                                 {"sensors_id", dbIdOf(q->sensor)},
                                                 {"value", d->value}});
                                 records.push_back(d);
                             }
                         });
}

// Must run while helper_ still exists. The count is copied so that serverCalls() can answer after
// the release; the time is held in days, so 0.00002 is shown as 1.728 s.
void TExporterSupabase::reportServerCalls() {
    serverCalls_ = helper_->serverCalls();
    reportInfo(std::to_string(serverCalls_) + " supabase server calls in " +
               formatFloatPattern(helper_->serverTime() * 86400.0, "0.000") + " s");
}

// Uses the exporter up just as a run does: a later Execute throws, and a second call here does
// nothing.
void TExporterSupabase::reportMissingProject() {
    if (!helper_) return;
    reportError("Velkor project has not been initialized.");
    reportServerCalls();
    helper_.reset();
}

void TExporterSupabase::Execute() {
    if (!helper_) throw Error("The export has already run.");
    // Set before the first request, so that failures inside the helper reach the export's own
    // messages.
    helper_->onError = [this](const void*, const std::string& msg) { reportError(msg); };
    bool going = true;
    if (!settingsError_.empty()) {
        reportError(settingsError_);
        going = false;
    }
    // Without position quantities no step runs, but the calls are still reported and the helper is
    // released.
    if (going && findPositionQuantities()) {
        const std::function<bool()> steps[] = {
            [this] { return uploadSystem(); },       [this] { return updateDataset(); },
            [this] { return uploadSets(); },         [this] { return uploadUnits(); },
            [this] { return uploadSensors(); },      [this] { return uploadQuantities(); },
            [this] { return uploadMeasurements(); }, [this] { return uploadData(); }};
        // The loop goes on after a failure without calling further steps, so the progress still
        // moves up to 0.06. An exception ends the upload like a step that returns false.
        for (std::size_t k = 0; k < std::size(steps); ++k) {
            try {
                going = going && !terminated() && steps[k]();
            } catch (const std::exception& e) {
                reportError(std::string("Unexpected error: ") + e.what());
                going = false;
            }
            // The first six steps count 0.01 each and end at 0.06, where uploadMeasurements
            // starts; the last two report their own progress.
            if (k < 6) reportProgress(0.01f * static_cast<float>(k + 1));
        }
    }
    reportServerCalls();
    helper_.reset();
}

}  // namespace velkor
