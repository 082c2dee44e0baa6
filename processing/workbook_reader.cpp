#include "processing/workbook_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#include <expat.h>
#include <freexl.h>
#include <minizip/unzip.h>

#include "base/error.h"
#include "base/file_io.h"

namespace velkor {
namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr std::uint64_t kMaxEntryBytes = 256ull << 20;

std::string lowerExtension(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    const auto slash = fileName.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// --- Cells as read: shared by both formats ---

struct StoredCell {
    enum class Kind : std::uint8_t { Number, Text, Boolean, Error, FormulaWithoutValue };
    Kind kind = Kind::Number;
    double number = 0;
    std::uint32_t text = 0;  // index into the workbook's texts
};

struct KeyedCell {
    std::uint64_t key;
    StoredCell cell;
};
bool byKey(const KeyedCell& a, const KeyedCell& b) { return a.key < b.key; }

std::uint64_t cellKey(int row, int column) {
    return (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(column);
}

class StoredWorkbook : public IWorkbookReader {
public:
    explicit StoredWorkbook(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::vector<std::string>& sheetNames() const override { return names_; }

    TWorkbookCell cell(int sheet, int row, int column) const override {
        if (sheet < 0 || sheet >= static_cast<int>(sheets_.size())) {
            throw Error(fileName_ + ": the workbook has no sheet " + std::to_string(sheet + 1) + ".");
        }
        const auto& cells = sheets_[static_cast<std::size_t>(sheet)];
        const std::uint64_t key = cellKey(row, column);
        const auto it = std::lower_bound(cells.begin(), cells.end(), key,
                                         [](const KeyedCell& k, std::uint64_t v) { return k.key < v; });
        if (it == cells.end() || it->key != key) return {};
        const StoredCell& c = it->cell;
        switch (c.kind) {
            case StoredCell::Kind::Number: return {TWorkbookCell::Kind::Number, c.number, {}};
            case StoredCell::Kind::Boolean: return {TWorkbookCell::Kind::Boolean, c.number, {}};
            case StoredCell::Kind::Text: return {TWorkbookCell::Kind::Text, 0, texts_[c.text]};
            case StoredCell::Kind::Error: return {TWorkbookCell::Kind::Error, 0, texts_[c.text]};
            case StoredCell::Kind::FormulaWithoutValue: break;
        }
        throw Error(fileName_ + ": cell " + cellReference(row, column) + " of sheet \"" +
                    names_[static_cast<std::size_t>(sheet)] +
                    "\" holds a formula without a stored result; open and save the workbook in a "
                    "spreadsheet program first.");
    }

protected:
    std::uint32_t addText(std::string_view text) {
        texts_.emplace_back(text);
        return static_cast<std::uint32_t>(texts_.size() - 1);
    }
    void store(std::size_t sheet, int row, int column, const StoredCell& cell) {
        if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
            fail("a cell reference outside the sheet (" + std::to_string(row) + ", " + std::to_string(column) + ")");
        }
        sheets_[sheet].push_back({cellKey(row, column), cell});
    }
    // Cells arrive in sheet order as a rule; a cell given twice keeps its last value.
    void finishSheets() {
        for (auto& cells : sheets_) {
            if (!std::is_sorted(cells.begin(), cells.end(), byKey)) std::stable_sort(cells.begin(), cells.end(), byKey);
            std::size_t kept = 0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i + 1 < cells.size() && cells[i + 1].key == cells[i].key) continue;
                cells[kept++] = cells[i];
            }
            cells.resize(kept);
        }
    }
    [[noreturn]] void fail(const std::string& problem) const { throw Error(fileName_ + ": " + problem + "."); }

    std::string fileName_;
    std::vector<std::string> names_;
    std::vector<std::vector<KeyedCell>> sheets_;
    std::deque<std::string> texts_;  // a deque keeps the texts in place as it grows
};

// --- Zip archive held in memory ---

struct MemoryFile {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::uint64_t position = 0;
};

voidpf memOpen(voidpf opaque, const char*, int) { return opaque; }
uLong memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<MemoryFile*>(stream);
    const std::uint64_t left = f->bytes->size() - std::min<std::uint64_t>(f->position, f->bytes->size());
    const uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    if (n > 0) std::memcpy(buf, f->bytes->data() + f->position, n);
    f->position += n;
    return n;
}
uLong memWrite(voidpf, voidpf, const void*, uLong) { return 0; }
long memTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<MemoryFile*>(stream)->position); }
long memSeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto* f = static_cast<MemoryFile*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = f->bytes->size();
    const std::uint64_t target = base + offset;
    if (target > f->bytes->size()) return -1;
    f->position = target;
    return 0;
}
int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf) { return 0; }

class ZipArchive {
public:
    ZipArchive(const std::vector<std::uint8_t>& bytes, const std::string& fileName) : file_{&bytes, 0} {
        zlib_filefunc_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &file_};
        zip_ = unzOpen2("workbook", &io);
        if (!zip_) throw Error(fileName + ": not a workbook (.xlsx) file - it is no zip archive.");
    }
    ~ZipArchive() { unzClose(zip_); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // false when the archive holds no such entry; raises for a damaged one.
    bool read(const std::string& entry, std::vector<char>& out, const std::string& fileName) {
        out.clear();
        if (unzLocateFile(zip_, entry.c_str(), 0) != UNZ_OK) return false;
        if (unzOpenCurrentFile(zip_) != UNZ_OK) throw Error(fileName + ": damaged entry " + entry + ".");
        char chunk[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(zip_, chunk, sizeof chunk)) > 0) {
            if (out.size() + static_cast<std::size_t>(n) > kMaxEntryBytes) break;
            out.insert(out.end(), chunk, chunk + n);
        }
        const bool crcOk = unzCloseCurrentFile(zip_) == UNZ_OK;
        if (n < 0 || !crcOk) throw Error(fileName + ": damaged entry " + entry + ".");
        if (n > 0) throw Error(fileName + ": entry " + entry + " is too large.");
        return true;
    }

private:
    MemoryFile file_;
    unzFile zip_ = nullptr;
};

// --- XML through expat, with element names stripped of their namespace prefix ---

std::string_view localName(const char* name) {
    std::string_view s(name);
    const auto colon = s.find(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

const char* attribute(const char** attrs, std::string_view local) {
    for (int i = 0; attrs[i]; i += 2) {
        if (localName(attrs[i]) == local) return attrs[i + 1];
    }
    return nullptr;
}

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const char** attrs) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view) {}

    // Exceptions must not cross expat's C frames: a handler's exception stops the parser and is
    // raised again once expat has returned.
    template <class F>
    static void guarded(void* self, F&& f) {
        auto* h = static_cast<XmlHandler*>(self);
        if (h->error_) return;
        try {
            f(*h);
        } catch (...) {
            h->error_ = std::current_exception();
            XML_StopParser(h->parser_, XML_FALSE);
        }
    }

    XML_Parser parser_ = nullptr;
    std::exception_ptr error_;
};

void parseXml(const std::vector<char>& xml, XmlHandler& handler, const std::string& where) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) throw Error(where + ": out of memory.");
    handler.parser_ = parser;
    XML_SetUserData(parser, &handler);
    XML_SetElementHandler(
        parser,
        [](void* h, const char* name, const char** attrs) {
            XmlHandler::guarded(h, [&](XmlHandler& x) { x.start(localName(name), attrs); });
        },
        [](void* h, const char* name) { XmlHandler::guarded(h, [&](XmlHandler& x) { x.end(localName(name)); }); });
    XML_SetCharacterDataHandler(parser, [](void* h, const char* s, int len) {
        XmlHandler::guarded(h, [&](XmlHandler& x) { x.text(std::string_view(s, static_cast<std::size_t>(len))); });
    });
    std::string problem;
    if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR && !handler.error_) {
        problem = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    handler.parser_ = nullptr;
    if (handler.error_) std::rethrow_exception(handler.error_);
    if (!problem.empty()) throw Error(where + ": damaged XML (" + problem + ").");
}

std::optional<double> parseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// "B12" -> (12, 2); false for anything else.
bool parseReference(std::string_view ref, int& row, int& column) {
    std::size_t i = 0;
    int c = 0;
    for (; i < ref.size() && std::isupper(static_cast<unsigned char>(ref[i])); ++i) {
        c = c * 26 + (ref[i] - 'A' + 1);
        if (c > kMaxColumns) return false;
    }
    if (i == 0 || i == ref.size()) return false;
    int r = 0;
    const auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r < 1 || r > kMaxRows) return false;
    row = r;
    column = c;
    return true;
}

// --- .xlsx ---

struct SheetEntry {
    std::string name, relId;
};

class WorkbookXml : public XmlHandler {
public:
    std::vector<SheetEntry> sheets;
    void start(std::string_view name, const char** attrs) override {
        if (name != "sheet") return;
        const char* n = attribute(attrs, "name");
        const char* id = attribute(attrs, "id");
        sheets.push_back({n ? n : "", id ? id : ""});
    }
    void end(std::string_view) override {}
};

class RelsXml : public XmlHandler {
public:
    std::unordered_map<std::string, std::string> targets;
    void start(std::string_view name, const char** attrs) override {
        if (name != "Relationship") return;
        const char* id = attribute(attrs, "Id");
        const char* target = attribute(attrs, "Target");
        if (id && target) targets[id] = target;
    }
    void end(std::string_view) override {}
};

// <si> items: the text of their <t> elements, rich-text runs joined, phonetic runs (<rPh>) left out.
class SharedStringsXml : public XmlHandler {
public:
    std::vector<std::string> strings;
    void start(std::string_view name, const char**) override {
        if (name == "si") strings.emplace_back();
        else if (name == "rPh") inPhonetic_ = true;
        else if (name == "t") inText_ = !inPhonetic_ && !strings.empty();
    }
    void end(std::string_view name) override {
        if (name == "t") inText_ = false;
        else if (name == "rPh") inPhonetic_ = false;
    }
    void text(std::string_view s) override {
        if (inText_) strings.back().append(s);
    }

private:
    bool inText_ = false, inPhonetic_ = false;
};

class XlsxWorkbook;

class SheetXml : public XmlHandler {
public:
    SheetXml(XlsxWorkbook& book, std::size_t sheet) : book_(book), sheet_(sheet) {}
    void start(std::string_view name, const char** attrs) override;
    void end(std::string_view name) override;
    void text(std::string_view s) override {
        if (collecting_) value_.append(s);
    }

private:
    void finishCell();

    XlsxWorkbook& book_;
    std::size_t sheet_;
    int row_ = 0, column_ = 0;
    bool inCell_ = false, collecting_ = false, inInline_ = false, hasFormula_ = false, hasValue_ = false,
         vElement_ = false;
    std::string type_, value_;
};

class XlsxWorkbook : public StoredWorkbook {
public:
    XlsxWorkbook(const std::vector<std::uint8_t>& bytes, const std::string& fileName) : StoredWorkbook(fileName) {
        ZipArchive zip(bytes, fileName);
        std::vector<char> xml;
        if (!zip.read("xl/workbook.xml", xml, fileName))
            fail("not a workbook (.xlsx) file - xl/workbook.xml is missing");
        WorkbookXml book;
        parseXml(xml, book, fileName_ + " (xl/workbook.xml)");
        RelsXml rels;
        if (zip.read("xl/_rels/workbook.xml.rels", xml, fileName))
            parseXml(xml, rels, fileName_ + " (workbook relations)");
        SharedStringsXml shared;
        if (zip.read("xl/sharedStrings.xml", xml, fileName))
            parseXml(xml, shared, fileName_ + " (xl/sharedStrings.xml)");
        shared_.reserve(shared.strings.size());
        for (const auto& s : shared.strings) shared_.push_back(addText(s));
        sheets_.resize(book.sheets.size());
        for (std::size_t i = 0; i < book.sheets.size(); ++i) {
            names_.push_back(book.sheets[i].name);
            const auto target = rels.targets.find(book.sheets[i].relId);
            if (target == rels.targets.end()) fail("sheet \"" + book.sheets[i].name + "\" has no part in the workbook");
            const std::string part = partName(target->second);
            if (!zip.read(part, xml, fileName)) fail("sheet \"" + book.sheets[i].name + "\" is missing (" + part + ")");
            SheetXml sheet(*this, i);
            parseXml(xml, sheet, fileName_ + " (" + part + ")");
        }
        finishSheets();
    }

    void storeCell(std::size_t sheet, int row, int column, const std::string& type, const std::string& value,
                   bool hasValue, bool hasFormula) {
        StoredCell c;
        if (!hasValue) {
            if (!hasFormula) return;
            c.kind = StoredCell::Kind::FormulaWithoutValue;
        } else if (type == "s") {
            const auto index = parseNumber(value);
            if (!index || *index < 0 || *index >= static_cast<double>(shared_.size())) {
                fail("cell " + cellReference(row, column) + " refers to a shared text that does not exist");
            }
            c.kind = StoredCell::Kind::Text;
            c.text = shared_[static_cast<std::size_t>(*index)];
        } else if (type == "str" || type == "inlineStr") {
            c.kind = StoredCell::Kind::Text;
            c.text = addText(value);
        } else if (type == "e") {
            c.kind = StoredCell::Kind::Error;
            c.text = addText(value);
        } else if (type == "b") {
            c.kind = StoredCell::Kind::Boolean;
            c.number = (value == "1" || value == "true") ? 1 : 0;
        } else {
            const double v = type == "d" ? isoDateToSerial(value) : parseNumber(value).value_or(std::nan(""));
            if (std::isnan(v))
                fail("cell " + cellReference(row, column) + " holds no valid number (\"" + value + "\")");
            c.number = v;
        }
        store(sheet, row, column, c);
    }
    [[noreturn]] void refuse(const std::string& problem) const { fail(problem); }

private:
    // Relationship targets are relative to xl/ unless they start at the archive root.
    static std::string partName(const std::string& target) {
        if (!target.empty() && target.front() == '/') return target.substr(1);
        return "xl/" + target;
    }

    std::vector<std::uint32_t> shared_;
};

void SheetXml::start(std::string_view name, const char** attrs) {
    if (name == "row") {
        const char* r = attribute(attrs, "r");
        int value = row_ + 1;
        if (r && (std::from_chars(r, r + std::strlen(r), value).ec != std::errc() || value < 1)) {
            book_.refuse("row number \"" + std::string(r) + "\" is invalid");
        }
        row_ = value;
        column_ = 0;
    } else if (name == "c") {
        const char* r = attribute(attrs, "r");
        const char* t = attribute(attrs, "t");
        int row = row_, column = column_ + 1;
        if (r && !parseReference(r, row, column)) book_.refuse("cell reference \"" + std::string(r) + "\" is invalid");
        row_ = std::max(row_, row);
        column_ = column;
        type_ = t ? t : "n";
        value_.clear();
        inCell_ = true;
        hasFormula_ = hasValue_ = vElement_ = false;
    } else if (inCell_ && name == "f") {
        hasFormula_ = true;
    } else if (inCell_ && name == "is") {
        inInline_ = true;
        hasValue_ = true;
    } else if (inCell_ && name == "v") {
        collecting_ = true;
        vElement_ = true;
    } else if (inInline_ && name == "t") {
        collecting_ = true;
    } else if (inInline_ && name == "rPh") {
        inInline_ = false;  // the phonetic run's text is no part of the value
    }
}

void SheetXml::end(std::string_view name) {
    if (name == "v" || name == "t") {
        collecting_ = false;
    } else if (name == "is") {
        inInline_ = false;
    } else if (name == "c" && inCell_) {
        inCell_ = false;
        // An empty <v> is no stored result, except for a text result that is empty.
        if (vElement_ && (!value_.empty() || type_ == "str")) hasValue_ = true;
        book_.storeCell(sheet_, row_, column_, type_, value_, hasValue_, hasFormula_);
    }
}

// --- legacy .xls through FreeXL ---

class XlsWorkbook : public StoredWorkbook {
public:
    explicit XlsWorkbook(const std::string& fileName) : StoredWorkbook(fileName) {
        const void* handle = nullptr;
        if (freexl_open(fileName.c_str(), &handle) != FREEXL_OK) {
            if (handle) freexl_close(handle);
            fail("cannot be read as a legacy (.xls) workbook");
        }
        try {
            readAll(handle);
        } catch (...) {
            freexl_close(handle);
            throw;
        }
        freexl_close(handle);
    }

private:
    void readAll(const void* handle) {
        unsigned int count = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) fail("the sheets cannot be read");
        sheets_.resize(count);
        for (unsigned short i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle, i, &name) != FREEXL_OK) fail("the sheet names cannot be read");
            names_.push_back(name ? name : "");
            if (freexl_select_active_worksheet(handle, i) != FREEXL_OK)
                fail("sheet \"" + names_.back() + "\" cannot be read");
            readSheet(handle, i);
        }
        finishSheets();
    }

    void readSheet(const void* handle, std::size_t sheet) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            fail("sheet \"" + names_[sheet] + "\" cannot be read");
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) {
                    fail("cell " + cellReference(static_cast<int>(r) + 1, c + 1) + " cannot be read");
                }
                storeValue(sheet, static_cast<int>(r) + 1, c + 1, v);
            }
        }
    }

    void storeValue(std::size_t sheet, int row, int column, const FreeXL_CellValue& v) {
        StoredCell c;
        switch (v.type) {
            case FREEXL_CELL_INT: c.number = v.value.int_value; break;
            case FREEXL_CELL_DOUBLE: c.number = v.value.double_value; break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                c.kind = StoredCell::Kind::Text;
                c.text = addText(v.value.text_value ? v.value.text_value : "");
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
                c.number = isoDateToSerial(v.value.text_value ? v.value.text_value : "");
                if (std::isnan(c.number)) fail("cell " + cellReference(row, column) + " holds an invalid date");
                break;
            case FREEXL_CELL_TIME: {
                // "HH:MM:SS": the fraction of a day
                const double serial =
                    isoDateToSerial(std::string("1899-12-30T") + (v.value.text_value ? v.value.text_value : ""));
                if (std::isnan(serial)) fail("cell " + cellReference(row, column) + " holds an invalid time");
                c.number = serial;
                break;
            }
            default: return;  // empty
        }
        store(sheet, row, column, c);
    }
};

int fixedInt(std::string_view s, std::size_t pos, std::size_t len, bool& ok) {
    int v = 0;
    if (pos + len > s.size()) {
        ok = false;
        return 0;
    }
    const auto r = std::from_chars(s.data() + pos, s.data() + pos + len, v);
    if (r.ec != std::errc() || r.ptr != s.data() + pos + len) ok = false;
    return v;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::string cellReference(int row, int column) {
    std::string letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

double isoDateToSerial(std::string_view text) {
    bool ok = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    const int y = fixedInt(text, 0, 4, ok), m = fixedInt(text, 5, 2, ok), d = fixedInt(text, 8, 2, ok);
    double fraction = 0;
    if (ok && text.size() > 10) {
        ok = (text[10] == 'T' || text[10] == ' ') && text.size() >= 19 && text[13] == ':' && text[16] == ':';
        const int hh = fixedInt(text, 11, 2, ok), mm = fixedInt(text, 14, 2, ok);
        std::string_view rest = text.size() > 17 ? text.substr(17) : std::string_view{};
        while (!rest.empty() && (rest.back() == 'Z')) rest.remove_suffix(1);
        const auto ss = parseNumber(rest);
        ok = ok && ss && hh < 24 && mm < 60 && *ss < 61;
        if (ok) fraction = (hh * 3600.0 + mm * 60.0 + *ss) / 86400.0;
    }
    if (!ok || m < 1 || m > 12 || d < 1 || d > 31) return std::nan("");
    return static_cast<double>(daysFromCivil(y, m, d) - daysFromCivil(1899, 12, 30)) + fraction;
}

std::unique_ptr<IWorkbookReader> readXlsxWorkbook(const std::vector<std::uint8_t>& bytes, const std::string& fileName) {
    return std::make_unique<XlsxWorkbook>(bytes, fileName);
}

std::unique_ptr<IWorkbookReader> openWorkbook(const std::string& fileName) {
    const std::string ext = lowerExtension(fileName);
    if (ext == ".xlsb") {
        throw Error(fileName + ": binary workbooks (.xlsb) cannot be read; save the workbook as .xlsx.");
    }
    if (ext == ".xls") return std::make_unique<XlsWorkbook>(fileName);
    if (ext == ".xlsx" || ext == ".xlsm") return readXlsxWorkbook(readWholeFile(fileName), fileName);
    throw Error(fileName + ": not a workbook (.xlsx or .xls) file.");
}

}  // namespace velkor
