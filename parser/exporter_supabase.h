#pragma once
// TExporterSupabase: uploads the synchronised project into the tables of a Supabase project over
// its REST interface. It finds or inserts the acquisition system and links it to the user's
// dataset, inserts the project's sets, finds or inserts its units, sensors and quantities, and
// inserts every accepted measurement (time and position as a WKB point) and its scalar values in
// batches. Each step runs only after the ones before it succeeded; the database ids it is given
// become the records' DBId and link the rows.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "parser/exporter_generic.h"
#include "parser/supabase_helper.h"
#include "parser/supabase_transport.h"

namespace velkor {

using TRowValue = std::variant<std::int32_t, std::uint8_t, double, std::string, bool>;
// Member name and value, in the order they are written.
using TRowDictionary = std::vector<std::pair<std::string, TRowValue>>;

class TExporterSupabase : public TExporterGeneric {
public:
    static constexpr std::size_t kMeasurementBatch = 1000;
    static constexpr std::size_t kDataBatch = 1000;

    std::int32_t databaseId;                      // the user's row of user_datasets
    TRecordQuantity* latitudeQuantity = nullptr;  // of the project, found by Execute
    TRecordQuantity* longitudeQuantity = nullptr;

    // The settings as they are (the caller adds the environment); a transport for the requests,
    // libcurl when none is given.
    TExporterSupabase(TVelkorProject* project, std::string accessToken, std::int32_t databaseId,
                      const SupabaseSettings& settings, std::unique_ptr<SupabaseTransport> transport = nullptr);
    ~TExporterSupabase() override { stopThread(); }

    // The row as a JSON object: integers in decimal, doubles in the general 15-digit form (null
    // when not finite), texts escaped once, Booleans as 1 or 0.
    static std::string dictionaryToJSON(const TRowDictionary& row);
    // The "id" of the first object of rows that holds every member of the row with an equal value
    // (doubles compared as 32-bit floats within a relative 1e-4), or -1.
    static std::int32_t findRecordId(const TRowDictionary& row, const TJSONValue& rows);
    // The new row's id, or -1 (reported).
    std::int32_t insertRecord(const std::string& table, const TRowDictionary& row);
    // One request for the rows; each record gets the id of its row. The answer must hold the rows
    // in the order sent: each must repeat the members named in echoed. False (reported) otherwise.
    bool insertRecords(const std::string& table, const std::vector<TRowDictionary>& rows,
                       const std::vector<TRecordGeneric*>& records, std::span<const char* const> echoed = {});
    // The 21 bytes of a little-endian WKB point (x longitude, y latitude) as upper-case hex.
    static std::string pointAsWKBHex(double latitude, double longitude);

    std::int32_t serverCalls() const { return helper_ ? helper_->serverCalls() : serverCalls_; }

protected:
    void Execute() override;
    void reportMissingProject() override;

private:
    bool findPositionQuantities();
    bool uploadSystem();
    bool updateDataset();
    bool uploadSets();
    bool uploadUnits();
    bool uploadSensors();
    bool uploadQuantities();
    bool uploadMeasurements();
    bool uploadData();
    // The id of the first row equal to row (looked up by its first filterCount members), else
    // of a new row; -1 on failure. isNew tells which.
    std::int32_t findOrInsert(const std::string& table, const TRowDictionary& row, std::size_t filterCount,
                              bool& isNew);
    // findOrInsert for each record: rowOf gives its row and the label announced for a new row.
    template <class Record, class RowOf>
    bool findOrInsertEach(const std::string& table, const std::vector<std::unique_ptr<Record>>& records,
                          std::size_t filterCount, const std::string& announce, RowOf rowOf);
    // Rows of the accepted measurements (addRows adds those of one) in batches of batchSize or more.
    template <class AddRows>
    bool uploadBatched(const std::string& table, std::span<const char* const> echoed, std::size_t batchSize,
                       double progressFrom, double progressSpan, const std::string& announce, AddRows addRows);
    bool sendBatch(const std::string& table, std::vector<TRowDictionary>& rows, std::vector<TRecordGeneric*>& records,
                   std::span<const char* const> echoed, std::size_t& count);
    void reportServerCalls();

    std::string restBase_;
    std::string settingsError_;
    std::unique_ptr<TSupabaseHelper> helper_;
    std::int32_t serverCalls_ = 0;
};

}  // namespace velkor
