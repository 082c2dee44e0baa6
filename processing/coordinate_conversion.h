#pragma once
// Latitude and longitude columns of a table to metric map coordinates ("X_metric", "Y_metric"
// and the system code "Coord System"), and the move of those positions from the GPS antenna to
// the sensor: by a fixed offset along the track, or for a towed underwater sensor by the cable
// length and depth of every row.
//
// Offset sign: a positive offset (and every cable length) puts the sensor behind the antenna, so
// positions move back along the track; a negative offset puts it ahead. The same rule holds at
// the first moved row and after a restart, where the heading is taken towards the next row.

#include <optional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/setting_table.h"
#include "core/grid/data_grid.h"

namespace velkor {

enum class TTargetSystem { UTM = 0, RD = 1 };

// zone x 100 + the letter's place in "A".."Z" from 0 (lower case as upper case): 32N is 3213.
int zoneLetter2number(int zone, char16_t letter);

struct TCableCorrection {
    int cableColumn = -1;  // used only with the underwater model
    int depthColumn = -1;
    float offsetInM = 0;           // signed, see above
    int timeSpanForReset = 500;    // seconds between rows that start the correction afresh
    bool useCableLengths = false;  // the underwater model
};

class CoordinateConversion {
public:
    static constexpr const char* kX = "X_metric";
    static constexpr const char* kY = "Y_metric";
    static constexpr const char* kSystem = "Coord System";
    static constexpr int kRdSystem = -1;

    // With cable, the positions are then moved from the antenna to the sensor as
    // doCableConversion moves them, and that move's message is returned (empty otherwise). The
    // positions are made aside and stored in the table once complete: velkor::Error (a column not
    // chosen) or velkor::Cancelled (stopped) leaves the table as it was.
    static std::string convert(TNPA& table, int latColumn, int lonColumn, TTargetSystem system, ProgressSink& progress,
                               const CancelToken& cancel, const std::optional<TCableCorrection>& cable = std::nullopt);
};

// What the coordinate converter's window shows and keeps (section "Form_Coordinate" of the
// project's settings file): the latitude and longitude columns and the cable correction, its
// offset as the window's edit holds it.
struct TCoordinateWindowSettings : TCableCorrection {
    int latitude = -1, longitude = -1;
    double offset = offsetInM;

    TCableCorrection cable() const;
};
// Its settings in the order of their keys.
const SettingTable<TCoordinateWindowSettings>& coordinateSettingTable();

// Moves "X_metric" and "Y_metric" of rows 1 .. rows - 1 (row 0 keeps its position); the time of a
// row is the table's column 1, in days. Returns a message for the user when a row that needs the
// heading towards the next row is the last one (it then stays where it is); empty otherwise.
// Raises velkor::Error for missing columns before anything moves, velkor::Cancelled when stopped
// (the positions are stored only once all are moved).
std::string doCableConversion(TNPA& table, const TCableCorrection& settings, ProgressSink& progress,
                              const CancelToken& cancel);
// The same moves on positions held aside (one per row of the table, which gives the times, cable
// lengths and depths), for a caller that stores them itself; the columns are checked first.
std::string doCableConversion(std::vector<double>& X, std::vector<double>& Y, const TNPA& table,
                              const TCableCorrection& settings, ProgressSink& progress, const CancelToken& cancel);
// The column checks of doCableConversion other than the metric columns, for a caller that wants
// them before the conversion makes those.
void checkCableColumns(const TNPA& table, const TCableCorrection& settings);

}  // namespace velkor
