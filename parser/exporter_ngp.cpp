#include "parser/exporter_ngp.h"

#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/json_writer.h"
#include "base/thread_pool.h"
#include "parser/value_format.h"

namespace velkor {
namespace {

// Measurements written as one block: some 100 KB of spectrum records, which stay in the cache
// until they are written.
constexpr std::size_t kRowBlock = 32;

template <class Records, class AppendItem>
void appendList(std::string& out, std::string_view key, const Records& records, AppendItem appendItem) {
    out += '"';
    out += key;
    out += "\":[\r\n";
    bool first = true;
    for (const auto& r : records) {
        if (!first) out += ",\r\n";
        first = false;
        out += "  ";
        appendItem(out, r);
    }
    out += "\r\n],\r\n";
}

void appendRecord(std::string& out, const TRecordGeneric& record) {
    TExporterNGP::appendAsciiJson(out, record.asJSONString());
}

}  // namespace

void TExporterNGP::appendAsciiJson(std::string& out, std::string_view json) {
    // Bytes from 0x80 up occur only inside strings and in whole characters; the escaper turns
    // each run of them into \u escapes.
    std::size_t i = 0;
    while (i < json.size()) {
        std::size_t j = i;
        while (j < json.size() && static_cast<unsigned char>(json[j]) < 0x80) ++j;
        out.append(json, i, j - i);
        i = j;
        while (j < json.size() && static_cast<unsigned char>(json[j]) >= 0x80) ++j;
        if (j > i) appendJsonEscaped(out, json.substr(i, j - i), true);
        i = j;
    }
}

void TExporterNGP::Execute() {
    const std::unique_ptr<AtomicFileWriter> file = openOutput();
    if (!file) return;
    TVelkorProject& project = *velkorProject;
    project.reIndex();

    ExportBuffer out;
    out.text = "{\r\n\"file_content\":\"VelkorProject\",\r\n\"file_version\":\"1.0\",\r\n\"date\":";
    out.text += formatFloatPattern((nowLocal() - kUnixEpochDays) * kMsPerDay, "0");
    out.text += ",\r\n\"system\":";
    appendRecord(out.text, project.system());
    out.text += ",\r\n";
    const auto item = [](std::string& o, const auto& record) { appendRecord(o, *record); };
    appendList(out.text, "sets", project.sets, item);
    appendList(out.text, "sensors", project.sensors, item);
    appendList(out.text, "units", project.units, item);
    appendList(out.text, "quantities", project.quantities, item);
    appendList(out.text, "ncf_files", project.NCFStrings,
               [](std::string& o, const std::string& text) { appendJsonStringAscii(o, text); });
    reportProgress(0.01f);

    out.text += "\"measurements\":[\r\n";
    out.flush(*file);
    // The measurements are written in blocks on the pool, in block order while later blocks are
    // written, each block into a text of its own slot.
    const auto& measurements = project.measurements;
    const std::size_t n = measurements.size();
    bool any = false, stopped = false;
    withThreads(threads, [&](ThreadPool& pool) {
        const std::size_t window = 4 * (pool.helperCount() + 1);
        std::vector<std::string> slots(window);
        pool.parallelForOrdered(
            n, kRowBlock, window,
            [&](std::size_t begin, std::size_t end) {
                std::string& text = slots[begin / kRowBlock % window];
                text.clear();
                if (terminated()) return;
                for (std::size_t i = begin; i < end; ++i) {
                    if (!acceptMeasurement(*measurements[i])) continue;
                    text += ",\r\n  ";  // the first block's first separator is dropped on writing
                    appendRecord(text, *measurements[i]);
                }
            },
            [&](std::size_t begin, std::size_t end) {
                if (stopped || (stopped = terminated())) return;
                std::string& text = slots[begin / kRowBlock % window];
                if (text.empty()) return;
                out.text.swap(text);
                if (!any) out.text.erase(0, 3);
                any = true;
                out.flush(*file);
                reportProgress(static_cast<float>(static_cast<double>(end) * 0.99 / static_cast<double>(n) + 0.01));
            });
    });
    if (stopped) return;
    out.text += "\r\n]\r\n}";
    out.flush(*file);
    file->commit();
}

}  // namespace velkor
