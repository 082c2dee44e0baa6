#pragma once
// Electromind GRE logging files and their import. A GRE file is a run of fixed-size records,
// little-endian and packed, one per logging step of a gamma-ray probe: a 24-byte header (depth,
// speed, logging time, probe state), a spectrum block of 250 or 500 channels and 4 trailer bytes
// that are not read. The first record's spectrometer mode (header byte 23, 1 = the 256-channel
// probe) decides the block size for the whole file; a partial record at the end is not read.
//
// TGRE_Object reads one file and hands out each record's values and its spectrum on 512 MCA
// channels. The builders below turn one file, or the checked files of a folder, into a new
// project, reading each file a piece at a time straight into the project's rows; they run on a
// worker thread and ask nothing (see import/import_formats.h).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/date_time.h"
#include "base/progress.h"
#include "base/string_list.h"
#include "import/import_warnings.h"

namespace velkor {

class TGSF;

struct TGREHeader {
    std::int32_t _depth = 0;        // mm
    std::int16_t _speed = 0;        // cm/min
    std::int32_t _loggingTime = 0;  // ms since midnight
    std::uint16_t _nGamma = 0;
    std::uint8_t _autoTemp = 0;
    std::uint8_t _ethOffset = 0;
    std::uint8_t _version = 0;
    std::uint8_t _grsMod = 0;  // 1: the 256-channel spectrometer
};

// The spectrum block without its channels (those are kept in one array for all records).
struct TGRESpectrumBlock {
    std::uint16_t _TimeSlot = 0;  // acquisition time in ms
    std::int32_t _TotalCount = 0;
    std::uint8_t _Temp = 0;
};

class TGRE_Object {
public:
    static constexpr std::size_t kHeaderSize = 24;
    static constexpr std::size_t kRecordSize256 = 540;   // header, 512-byte block, trailer
    static constexpr std::size_t kRecordSize512 = 1052;  // header, 1024-byte block, trailer
    static constexpr int kChannels256 = 250;
    static constexpr int kChannels512 = 500;
    static constexpr int kColumnCount = 9;
    static constexpr int kMCAChannels = 512;
    // The dead time per count of the single-file import, in seconds.
    static constexpr double kDeadTimePerCount = 5.6e-6;

    using Spectrum = std::array<float, kMCAChannels>;

    // Reads every whole record of the stream (from its start). Raises velkor::Error naming the
    // file when the stream holds no complete record; the object is then left empty.
    void readRecords(ByteReader& stream, const std::string& fileName);
    void readRecords(const std::string& fileName);

    // "Depth (m)", "Speed (m/min)", "Logging time (s)", "Nat Gamma", "Temp Comp", "ETH",
    // "Acq Time", "TC", "Temp".
    static TStringList getColumnHeaders();

    int recordCount() const { return static_cast<int>(_header.size()); }
    bool is256() const { return _is256; }
    const TGREHeader& header(int record) const { return _header.at(static_cast<std::size_t>(record)); }
    const TGRESpectrumBlock& block(int record) const { return _blocks.at(static_cast<std::size_t>(record)); }
    // The record's 250 or 500 channel counts as stored.
    std::span<const std::uint16_t> channels(int record) const;

    // The record's values in the order of getColumnHeaders.
    std::array<double, kColumnCount> columnValues(int record) const;

    // The record's spectrum on 512 channels: the 500 channels one to one, or the 250 channels
    // one to one or spread over twice as many channels (each count 0.25, 0.5, 0.25 over three);
    // a 250-channel spectrum has channel 1 set to 0.5. liveTime is the acquisition time in
    // seconds (1.0 when it is 0) before any dead-time correction, also put into channel 0;
    // timeOfDay is the logging time as a fraction of a day.
    void getRecordSpectrum(int record, Spectrum& spectrum, float& liveTime, TDateTime& timeOfDay,
                           bool NoChanRedistribution) const;

    // The live time after the dead-time correction: t - deadTimePerCount * total count.
    float correctedLiveTime(int record, float liveTime, double deadTimePerCount) const;

    // A new project of the file's records (calibration, the nine columns, spectra, time stamps
    // on the file's day). Rows whose corrected live time is not above 0 are marked invalid. The
    // records go straight into the project: this object is left as it was.
    std::unique_ptr<TGSF> ConvertToGSF(const std::string& GREFilename, const std::string& NCFFilename,
                                       bool NoChanRedistribution, ProgressSink& progress = silentProgress(),
                                       const CancelToken& cancel = CancelToken::none());

private:
    std::vector<TGREHeader> _header;
    std::vector<TGRESpectrumBlock> _blocks;
    std::vector<std::uint16_t> _channels;  // recordCount() x channelsPerRecord()
    bool _is256 = false;
};

// The day a GRE file was logged: the calendar day (local time) of its last modification.
TDateTime greFileDay(const std::string& fileName);

struct GreImportSettings {
    std::string calibrationFile;                               // the NCF file, full path
    double deadTimePerCount = TGRE_Object::kDeadTimePerCount;  // seconds
    bool NoChanRedistribution = false;
};

// The folder import: the files in list order into one project with a "FileIndex" column (the
// file's position in the list) before the nine, each file's rows after those of the files before
// it; the log names each file by its index. Then the re-stabilisation; the project is named after
// the folder (greProjectFileName). Raises velkor::Error for a file that cannot be read or holds
// no complete record, and Cancelled when cancelled.
std::unique_ptr<TGSF> importGREFiles(const std::string& folder, const std::vector<std::string>& files,
                                     const GreImportSettings& settings, ImportWarnings& warnings,
                                     ProgressSink& progress, const CancelToken& cancel);

// The single-file import: ConvertToGSF with the fixed dead time, the re-stabilisation and the
// project named after the file with ".gsf".
std::unique_ptr<TGSF> importGREFile(const std::string& file, const std::string& calibrationFile,
                                    bool NoChanRedistribution, ImportWarnings& warnings, ProgressSink& progress,
                                    const CancelToken& cancel);

// A path (a folder or a file) with its extension replaced by ".gsf", or ".gsf" appended when its
// name has none; a trailing '/' is dropped first.
std::string greProjectFileName(const std::string& path);

}  // namespace velkor
