// An import template file, read as the template store holds it. A refused file leaves the
// template as it was; a template read is matched against identifiers (its patterns run under
// their limits) and written, and the written file reads back and writes to the same bytes.

#include "base/error.h"
#include "fuzz/support/fuzz_driver.h"
#include "parser/import_template.h"

namespace velkor::fuzz {
namespace {

bool isEmpty(const TImportTemplate& t) {
    return t.sensors.empty() && t.quantities.empty() && t.units.empty() && t.description.empty() &&
           t.synchronizer.empty() && t.name.empty();
}

// Runs every pattern of the template against identifiers the template and a survey hold.
void matchAll(const TImportTemplate& t) {
    TRecordSensor probe;
    for (const std::string& id : {std::string("NaI_1234"), std::string("GPS"), t.synchronizer}) {
        probe.eId = id;
        for (const auto& s : t.sensors) {
            probe.classID = s->classID;
            try {
                t.hasSensor(probe);
            } catch (const Error&) {
                // a pattern that exceeds the match limits
            }
        }
    }
    for (const auto& q : t.quantities) {
        try {
            t.hasQuantity(*q);
        } catch (const Error&) {
        }
    }
}

void useFolder() {
    static const bool once = [] {
        const std::string folder = scratchPath("");
        TImportTemplate::setProgramDataFolderFunction([folder] { return folder; });
        return true;
    }();
    (void)once;
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    useFolder();
    const std::string path = scratchPath("input.parser");
    writeScratchFile(path, data);

    TImportTemplate t;
    try {
        t.readFromFile(path);
    } catch (const Error& e) {
        check(isEmpty(t), "a refused template file changed the template");
        check(std::string_view(e.what()).find(path) != std::string_view::npos,
              "the template error does not name the file");
        return;
    }
    matchAll(t);

    const std::string first = scratchPath("first.parser");
    t.writeToFile(first, false);
    TImportTemplate again;
    try {
        again.readFromFile(first);
    } catch (const Error& e) {
        finding(std::string("a written template does not read back: ") + e.what());
    }
    const std::string second = scratchPath("second.parser");
    again.writeToFile(second, false);
    check(fileBytes(first) == fileBytes(second), "a template written and read again changed");
}

std::vector<Seed> seeds() {
    useFolder();
    TImportTemplate t;
    t.description = "Airborne \xc3\xa9t\xc3\xa9";
    t.synchronizer = "NaI_1234";
    t.sensors.push_back(std::make_unique<TRecordSensor>("NaI_1234", "", "1", "Spectrometer",
                                                        R"({"MCA":{"eID":"MCA_0007","Gain":"34.5000"}})"));
    t.sensors.push_back(std::make_unique<TRecordSensor>("^GPS.*$", "", "2", "GPS", "[1.0]"));
    for (const char* label : {"Spectrum", "Livetime"}) {
        t.units.push_back(std::make_unique<TRecordUnit>(label[0] == 'S' ? "cnts" : "s", "x \"y\""));
        auto q = std::make_unique<TRecordTemplateQuantity>();
        q->sensor = t.sensors[0].get();
        q->qLabel = label;
        q->qType = "number";
        q->setAccuracy(0.01f);
        q->qUnit = t.units.back().get();
        q->displayData = label[0] == 'S';
        t.quantities.push_back(std::move(q));
    }
    std::vector<Seed> out;
    const std::string plain = scratchPath("plain.parser"), serials = scratchPath("serials.parser");
    t.writeToFile(plain, false);
    t.writeToFile(serials, true);
    out.push_back({"airborne", fileBytes(plain)});
    out.push_back({"serial_patterns", fileBytes(serials)});
    TImportTemplate empty;
    empty.writeToFile(plain, false);
    out.push_back({"empty", fileBytes(plain)});
    return out;
}

}  // namespace velkor::fuzz
