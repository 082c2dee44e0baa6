#include "processing/workbook_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <expat.h>
#include <freexl.h>
#include <minizip/unzip.h>

#include "base/error.h"
#include "base/file_io.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELKOR_WORKBOOK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELKOR_WORKBOOK_SANITIZED 1
#endif
#endif
#if defined(VELKOR_WORKBOOK_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace velkor {
namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
static_assert(TWorkbookRange{}.rows == kMaxRows && TWorkbookRange{}.columns == kMaxColumns);
TWorkbookRange clampedRange(TWorkbookRange range) {
    return {std::clamp(range.rows, 0, kMaxRows), std::clamp(range.columns, 0, kMaxColumns)};
}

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
    enum class Kind : std::uint8_t { Number, Text, SharedText, Boolean, Error, FormulaWithoutValue };
    Kind kind = Kind::Number;
    double number = 0;
    std::uint32_t text = 0;  // index into the workbook's texts (SharedText: into its shared texts)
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
        // Reading a sheet on demand changes no cell the caller can see: the reader is logically const.
        const_cast<StoredWorkbook*>(this)->needSheet(static_cast<std::size_t>(sheet));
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
            case StoredCell::Kind::SharedText: return {TWorkbookCell::Kind::Text, 0, sharedText(c.text)};
            case StoredCell::Kind::Error: return {TWorkbookCell::Kind::Error, 0, texts_[c.text]};
            case StoredCell::Kind::FormulaWithoutValue: break;
        }
        throw Error(fileName_ + ": cell " + cellReference(row, column) + " of sheet \"" +
                    names_[static_cast<std::size_t>(sheet)] +
                    "\" holds a formula without a stored result; open and save the workbook in a "
                    "spreadsheet program first.");
    }

protected:
    // Reads the sheet's cells when they are read on demand; a sheet that cannot be read raises.
    virtual void needSheet(std::size_t) {}
    virtual std::string_view sharedText(std::uint32_t) const { return {}; }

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
        for (std::size_t i = 0; i < sheets_.size(); ++i) finishSheet(i);
    }
    void finishSheet(std::size_t sheet) {
        auto& cells = sheets_[sheet];
        if (!std::is_sorted(cells.begin(), cells.end(), byKey)) std::stable_sort(cells.begin(), cells.end(), byKey);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i + 1 < cells.size() && cells[i + 1].key == cells[i].key) continue;
            cells[kept++] = cells[i];
        }
        cells.resize(kept);
    }
    [[noreturn]] void fail(const std::string& problem) const { throw Error(fileName_ + ": " + problem + "."); }

    std::string fileName_;
    std::vector<std::string> names_;
    std::vector<std::vector<KeyedCell>> sheets_;
    std::deque<std::string> texts_;  // a deque keeps the texts in place as it grows
};

// --- Zip archive, held in memory or read from its file ---

// What minizip reads the archive from. A source's failure (a file shortened while it is read)
// must not cross minizip's C frames: it is kept and raised again once minizip has returned.
struct ZipInput {
    const std::vector<std::uint8_t>* bytes = nullptr;  // the archive in memory, or
    ByteSource* source = nullptr;                      // the archive's file
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::exception_ptr error;
};

voidpf memOpen(voidpf opaque, const char*, int) { return opaque; }
uLong memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<ZipInput*>(stream);
    const std::uint64_t left = f->size - std::min<std::uint64_t>(f->position, f->size);
    const uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    if (n == 0) return 0;
    if (f->bytes) {
        std::memcpy(buf, f->bytes->data() + f->position, n);
    } else {
        try {
            f->source->copy(static_cast<std::size_t>(f->position), buf, n);
        } catch (...) {
            if (!f->error) f->error = std::current_exception();
            return 0;
        }
    }
    f->position += n;
    return n;
}
uLong memWrite(voidpf, voidpf, const void*, uLong) { return 0; }
long memTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<ZipInput*>(stream)->position); }
long memSeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto* f = static_cast<ZipInput*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = f->size;
    const std::uint64_t target = base + offset;
    if (target > f->size) return -1;
    f->position = target;
    return 0;
}
int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf stream) { return static_cast<ZipInput*>(stream)->error ? 1 : 0; }

// Every entry read counts against one budget of inflated bytes, so that a small archive cannot
// make the reader inflate gigabytes however its parts refer to each other.
class ZipArchive {
public:
    // Over bytes when they are given, else over source.
    ZipArchive(const std::vector<std::uint8_t>* bytes, ByteSource* source, const std::string& fileName)
        : file_{bytes, source, bytes ? bytes->size() : source->size(), 0, nullptr}, fileName_(fileName) {
        zlib_filefunc_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &file_};
        zip_ = unzOpen2("workbook", &io);
        raiseSourceError();
        if (!zip_) throw Error(fileName + ": not a workbook (.xlsx) file - it is no zip archive.");
    }
    ~ZipArchive() {
        if (zip_) unzClose(zip_);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool contains(const std::string& entry) {
        const bool found = unzLocateFile(zip_, entry.c_str(), 0) == UNZ_OK;
        raiseSourceError();
        return found;
    }

    // Hands the inflated entry to sink in pieces until the entry ends or sink returns false.
    // False when the archive holds no such entry; raises for a damaged one and when the budget
    // is spent.
    template <class Sink>
    bool stream(const std::string& entry, Sink&& sink) {
        if (!contains(entry)) return false;
        const bool opened = unzOpenCurrentFile(zip_) == UNZ_OK;
        raiseSourceError();
        if (!opened) throw Error(fileName_ + ": damaged entry " + entry + ".");
        std::vector<char> chunk(65536);
        int n = 0;
        bool more = true;
        try {
            while (more && (n = unzReadCurrentFile(zip_, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
                raiseSourceError();
                if (static_cast<std::uint64_t>(n) > budget_) {
                    throw Error(fileName_ + ": the workbook inflates to more than " +
                                std::to_string(kMaxWorkbookInflatedBytes >> 20) + " MB (at entry " + entry +
                                "); it is damaged or no workbook a spreadsheet program wrote.");
                }
                budget_ -= static_cast<std::uint64_t>(n);
                more = sink(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
            }
            raiseSourceError();
        } catch (...) {
            unzCloseCurrentFile(zip_);
            file_.error = nullptr;
            throw;
        }
        // An entry left before its end has no checksum to compare.
        const bool closed = unzCloseCurrentFile(zip_) == UNZ_OK;
        raiseSourceError();
        if (n < 0 || (more && !closed)) throw Error(fileName_ + ": damaged entry " + entry + ".");
        return true;
    }

private:
    void raiseSourceError() {
        if (file_.error) std::rethrow_exception(std::exchange(file_.error, nullptr));
    }

    ZipInput file_;
    std::string fileName_;
    unzFile zip_ = nullptr;
    std::uint64_t budget_ = kMaxWorkbookInflatedBytes;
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
        if (h->error_ || h->finished_) return;
        try {
            f(*h);
        } catch (...) {
            h->error_ = std::current_exception();
            XML_StopParser(h->parser_, XML_FALSE);
        }
    }

    // Stops the parse: everything needed was read.
    void finish() {
        finished_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    XML_Parser parser_ = nullptr;
    std::exception_ptr error_;
    bool finished_ = false;
};

// One XML document fed in pieces. A handler that has what it needs calls finish(): the parse
// stops there, and what follows is neither parsed nor checked.
class XmlStream {
public:
    XmlStream(XmlHandler& handler, std::string where) : handler_(handler), where_(std::move(where)) {
        parser_ = XML_ParserCreate("UTF-8");
        if (!parser_) throw Error(where_ + ": out of memory.");
        handler_.parser_ = parser_;
        XML_SetUserData(parser_, &handler_);
        XML_SetElementHandler(
            parser_,
            [](void* h, const char* name, const char** attrs) {
                XmlHandler::guarded(h, [&](XmlHandler& x) { x.start(localName(name), attrs); });
            },
            [](void* h, const char* name) { XmlHandler::guarded(h, [&](XmlHandler& x) { x.end(localName(name)); }); });
        XML_SetCharacterDataHandler(parser_, [](void* h, const char* s, int len) {
            XmlHandler::guarded(h, [&](XmlHandler& x) { x.text(std::string_view(s, static_cast<std::size_t>(len))); });
        });
    }
    ~XmlStream() {
        handler_.parser_ = nullptr;
        XML_ParserFree(parser_);
    }
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // False once the handler has finished.
    bool feed(std::string_view piece, bool last = false) {
        if (handler_.finished_) return false;
        const auto status = XML_Parse(parser_, piece.data(), static_cast<int>(piece.size()), last ? 1 : 0);
        if (handler_.error_) std::rethrow_exception(handler_.error_);
        if (handler_.finished_) return false;
        if (status == XML_STATUS_ERROR) {
            throw Error(where_ + ": damaged XML (" + std::string(XML_ErrorString(XML_GetErrorCode(parser_))) +
                        " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ").");
        }
        return true;
    }
    void end() { feed({}, true); }

private:
    XmlHandler& handler_;
    std::string where_;
    XML_Parser parser_ = nullptr;
};

// Parses an archive entry as it is inflated; false when the archive has no such entry.
bool parseEntry(ZipArchive& zip, const std::string& entry, XmlHandler& handler, const std::string& where) {
    XmlStream xml(handler, where);
    if (!zip.stream(entry, [&](std::string_view piece) { return xml.feed(piece); })) return false;
    xml.end();
    return true;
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
    explicit WorkbookXml(const std::string& fileName) : fileName_(fileName) {}
    std::vector<SheetEntry> sheets;
    void start(std::string_view name, const char** attrs) override {
        if (name != "sheet") return;
        if (sheets.size() == kMaxWorkbookSheets) {
            throw Error(fileName_ + ": the workbook names more than " + std::to_string(kMaxWorkbookSheets) +
                        " sheets; it is damaged or no workbook a spreadsheet program wrote.");
        }
        const char* n = attribute(attrs, "name");
        const char* id = attribute(attrs, "id");
        sheets.push_back({n ? n : "", id ? id : ""});
    }

private:
    const std::string& fileName_;

public:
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
// The texts are kept one after the other in one buffer (item i from starts[i] to starts[i + 1]).
class SharedStringsXml : public XmlHandler {
public:
    std::string texts;
    std::vector<std::size_t> starts;
    void start(std::string_view name, const char**) override {
        if (name == "si") starts.push_back(texts.size());
        else if (name == "rPh") inPhonetic_ = true;
        else if (name == "t") inText_ = !inPhonetic_ && !starts.empty();
    }
    void end(std::string_view name) override {
        if (name == "t") inText_ = false;
        else if (name == "rPh") inPhonetic_ = false;
    }
    void text(std::string_view s) override {
        if (inText_) texts.append(s);
    }

private:
    bool inText_ = false, inPhonetic_ = false;
};

class XlsxWorkbook;

// The most bytes a cell's value may take (a spreadsheet cell holds at most 32,767 characters).
constexpr std::size_t kMaxCellBytes = 1u << 20;

// The cells of one sheet within the range read; the parse ends at the first row below it.
class SheetXml : public XmlHandler {
public:
    SheetXml(XlsxWorkbook& book, std::size_t sheet, TWorkbookRange range) : book_(book), sheet_(sheet), range_(range) {}
    void start(std::string_view name, const char** attrs) override;
    void end(std::string_view name) override;
    void text(std::string_view s) override {
        if (!collecting_) return;
        // A value beyond any cell's is not kept growing; the cell is refused at its end.
        if (value_.size() + s.size() > kMaxCellBytes) overlong_ = true;
        else value_.append(s);
    }

private:
    void finishCell();

    XlsxWorkbook& book_;
    std::size_t sheet_;
    TWorkbookRange range_;
    int row_ = 0, column_ = 0;
    bool inCell_ = false, collecting_ = false, inInline_ = false, hasFormula_ = false, hasValue_ = false,
         vElement_ = false, overlong_ = false;
    std::string type_, value_;
};

class XlsxWorkbook : public StoredWorkbook {
public:
    // Over the bytes, or over the source when it is given (the archive read from its file).
    XlsxWorkbook(std::vector<std::uint8_t> bytes, std::unique_ptr<ByteSource> source, const std::string& fileName,
                 TWorkbookRange range)
        : StoredWorkbook(fileName),
          bytes_(std::move(bytes)),
          source_(std::move(source)),
          zip_(source_ ? nullptr : &bytes_, source_.get(), fileName),
          range_(clampedRange(range)) {
        WorkbookXml book(fileName_);
        if (!parseEntry(zip_, "xl/workbook.xml", book, fileName_ + " (xl/workbook.xml)"))
            fail("not a workbook (.xlsx) file - xl/workbook.xml is missing");
        RelsXml rels;
        parseEntry(zip_, "xl/_rels/workbook.xml.rels", rels, fileName_ + " (workbook relations)");
        SharedStringsXml shared;
        parseEntry(zip_, "xl/sharedStrings.xml", shared, fileName_ + " (xl/sharedStrings.xml)");
        sharedTexts_ = std::move(shared.texts);
        sharedStarts_ = std::move(shared.starts);
        sharedStarts_.push_back(sharedTexts_.size());
        sheets_.resize(book.sheets.size());
        read_.assign(book.sheets.size(), false);
        std::unordered_map<std::string, std::size_t> owner;
        for (std::size_t i = 0; i < book.sheets.size(); ++i) {
            const std::string& name = book.sheets[i].name;
            names_.push_back(name);
            const auto target = rels.targets.find(book.sheets[i].relId);
            if (target == rels.targets.end()) fail("sheet \"" + name + "\" has no part in the workbook");
            parts_.push_back(partName(target->second));
            const auto [first, fresh] = owner.emplace(parts_.back(), i);
            if (!fresh) {
                fail("sheets \"" + names_[first->second] + "\" and \"" + name + "\" share one part (" + parts_.back() +
                     "); the workbook is damaged");
            }
            if (!zip_.contains(parts_.back())) fail("sheet \"" + name + "\" is missing (" + parts_.back() + ")");
        }
    }

    void storeCell(std::size_t sheet, int row, int column, const std::string& type, const std::string& value,
                   bool hasValue, bool hasFormula) {
        StoredCell c;
        if (!hasValue) {
            if (!hasFormula) return;
            c.kind = StoredCell::Kind::FormulaWithoutValue;
        } else if (type == "s") {
            // The index is a whole number: "0.5", "nan" or "-0" name no text.
            std::uint32_t index = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), index);
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() ||
                index >= sharedStarts_.size() - 1) {
                fail("cell " + cellReference(row, column) + " of sheet \"" + names_[sheet] +
                     "\" refers to a shared text that does not exist (\"" + value + "\")");
            }
            c.kind = StoredCell::Kind::SharedText;
            c.text = index;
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
        // A sheet that gives the cells of the range over and over again is kept to the cells it
        // names, the last value of each.
        if (sheets_[sheet].size() >= compactAt_) {
            finishSheet(sheet);
            compactAt_ = std::max<std::uint64_t>(compactAt_, 2 * sheets_[sheet].size());
        }
    }
    [[noreturn]] void refuse(const std::string& problem) const { fail(problem); }
    bool inRange(int row, int column) const { return row <= range_.rows && column <= range_.columns; }

protected:
    void needSheet(std::size_t sheet) override {
        if (read_[sheet]) return;
        sheets_[sheet].clear();
        compactAt_ = firstCompaction_;
        SheetXml xml(*this, sheet, range_);
        try {
            parseEntry(zip_, parts_[sheet], xml, fileName_ + " (" + parts_[sheet] + ")");
        } catch (const std::bad_alloc&) {
            sheets_[sheet].clear();
            fail("not enough memory to read sheet \"" + names_[sheet] + "\"");
        } catch (...) {
            sheets_[sheet].clear();
            throw;
        }
        finishSheet(sheet);
        read_[sheet] = true;
    }
    std::string_view sharedText(std::uint32_t index) const override {
        return std::string_view(sharedTexts_)
            .substr(sharedStarts_[index], sharedStarts_[index + 1] - sharedStarts_[index]);
    }

private:
    // Relationship targets are relative to xl/ unless they start at the archive root.
    static std::string partName(const std::string& target) {
        if (!target.empty() && target.front() == '/') return target.substr(1);
        return "xl/" + target;
    }

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<ByteSource> source_;
    ZipArchive zip_;
    TWorkbookRange range_;
    // Twice the cells of the range, at least 65536 and at most 1M to begin with: cells beyond it
    // repeat others, or the limit doubles with the cells kept.
    const std::uint64_t firstCompaction_ = std::clamp<std::uint64_t>(
        2 * static_cast<std::uint64_t>(range_.rows) * static_cast<std::uint64_t>(range_.columns), 65536, 1u << 20);
    std::uint64_t compactAt_ = firstCompaction_;
    std::vector<std::string> parts_;
    std::vector<bool> read_;
    std::string sharedTexts_;
    std::vector<std::size_t> sharedStarts_;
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
        // Rows come in ascending order: the rest of the sheet lies below the range.
        if (row_ > range_.rows) finish();
    } else if (name == "c") {
        const char* r = attribute(attrs, "r");
        const char* t = attribute(attrs, "t");
        int row = row_, column = column_ + 1;
        if (r && !parseReference(r, row, column)) book_.refuse("cell reference \"" + std::string(r) + "\" is invalid");
        row_ = std::max(row_, row);
        column_ = column;
        if (row_ > range_.rows) return finish();
        type_ = t ? t : "n";
        value_.clear();
        inCell_ = true;
        hasFormula_ = hasValue_ = vElement_ = overlong_ = false;
    } else if (inCell_ && name == "f") {
        hasFormula_ = true;
    } else if (inCell_ && name == "is") {
        inInline_ = true;
        hasValue_ = true;
    } else if (inCell_ && name == "v") {
        collecting_ = book_.inRange(row_, column_);
        vElement_ = true;
    } else if (inInline_ && name == "t") {
        collecting_ = book_.inRange(row_, column_);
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
        if (overlong_) {
            book_.refuse("cell " + cellReference(row_, column_) + " holds more than " +
                         std::to_string(kMaxCellBytes >> 20) + " MB; no spreadsheet cell holds so much");
        }
        // An empty <v> is no stored result, except for a text result that is empty.
        if (vElement_ && (!value_.empty() || type_ == "str")) hasValue_ = true;
        if (book_.inRange(row_, column_)) book_.storeCell(sheet_, row_, column_, type_, value_, hasValue_, hasFormula_);
    }
}

// --- legacy .xls through FreeXL, in a child process ---
//
// FreeXL trusts the compound-file structure of the file it opens: a damaged file can make it read
// or write outside its buffers and end the process. It therefore runs in a child process forked
// for the one read, with limits on memory, processor time and files; the child sends the sheet
// names and the cells within the range through a pipe and ends. A child that crashes, exceeds its
// limits or takes too long only costs the file: it is refused, and the program goes on.

constexpr int kLegacyReadSeconds = 60;
constexpr rlim_t kLegacyReaderMemory = rlim_t{2} << 30;

// What the child sends: one tag byte, then its fields (native byte order: the same program
// reads them). 'S' name: a sheet; 'N' row column number and 'T' row column text: a cell of the
// last sheet; 'F' text: the file is refused for that problem; 'D': all was sent.
enum LegacyTag : char { kSheet = 'S', kNumber = 'N', kText = 'T', kFailed = 'F', kDone = 'D' };

class PipeWriter {
public:
    explicit PipeWriter(int fd) : fd_(fd) {}
    void tag(char t) { buffer_.push_back(t); }
    void u32(std::uint32_t v) { buffer_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void f64(double v) { buffer_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        buffer_.append(s);
        if (buffer_.size() >= (1u << 16)) flush();
    }
    void flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }

private:
    int fd_;
    std::string buffer_;
};

// The child's whole work: raises velkor::Error (the problem, without the file name) to refuse.
void sendLegacyCells(const std::string& path, TWorkbookRange range, PipeWriter& out) {
    const void* handle = nullptr;
    if (freexl_open(path.c_str(), &handle) != FREEXL_OK) throw Error("cannot be read as a legacy (.xls) workbook");
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) throw Error("the sheets cannot be read");
    if (count > kMaxWorkbookSheets) {
        throw Error("the workbook names more than " + std::to_string(kMaxWorkbookSheets) +
                    " sheets; it is damaged or no workbook a spreadsheet program wrote");
    }
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, i, &name) != FREEXL_OK) throw Error("the sheet names cannot be read");
        const std::string sheet = name ? name : "";
        out.tag(kSheet);
        out.text(sheet);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, i) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            throw Error("sheet \"" + sheet + "\" cannot be read");
        rows = std::min(rows, static_cast<unsigned int>(range.rows));
        columns = static_cast<unsigned short>(std::min<int>(columns, range.columns));
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                const int row = static_cast<int>(r) + 1, column = c + 1;
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                    throw Error("cell " + cellReference(row, column) + " cannot be read");
                const char* text = v.value.text_value ? v.value.text_value : "";
                double number = 0;
                switch (v.type) {
                    case FREEXL_CELL_INT: number = v.value.int_value; break;
                    case FREEXL_CELL_DOUBLE: number = v.value.double_value; break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        out.tag(kText);
                        out.u32(static_cast<std::uint32_t>(row));
                        out.u32(static_cast<std::uint32_t>(column));
                        out.text(text);
                        continue;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                        number = isoDateToSerial(text);
                        if (std::isnan(number))
                            throw Error("cell " + cellReference(row, column) + " holds an invalid date");
                        break;
                    case FREEXL_CELL_TIME:
                        // "HH:MM:SS": the fraction of a day
                        number = isoDateToSerial(std::string("1899-12-30T") + text);
                        if (std::isnan(number))
                            throw Error("cell " + cellReference(row, column) + " holds an invalid time");
                        break;
                    default: continue;  // empty
                }
                out.tag(kNumber);
                out.u32(static_cast<std::uint32_t>(row));
                out.u32(static_cast<std::uint32_t>(column));
                out.f64(number);
            }
        }
    }
    freexl_close(handle);
}

// The address space the process holds now, in bytes (0 when unknown): the child starts with all of
// it, so its limit comes on top.
rlim_t addressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return read && pageSize > 0 ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize) : 0;
}

[[noreturn]] void runLegacyChild(const std::string& path, TWorkbookRange range, int fd,
                                 [[maybe_unused]] rlim_t addressSpace) {
    // A crash ends the child as the system ends it: no handler of the parent's runs in it, no
    // core file is written.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGXCPU, SIGXFSZ}) ::signal(sig, SIG_DFL);
    const auto limit = [](int resource, rlim_t value) {
        rlimit l{};
        if (::getrlimit(resource, &l) != 0) return;
        l.rlim_cur = l.rlim_max == RLIM_INFINITY ? value : std::min(value, l.rlim_max);
        ::setrlimit(resource, &l);
    };
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_CPU, kLegacyReadSeconds);
#if defined(VELKOR_WORKBOOK_SANITIZED)
    // The sanitizers reserve address space far beyond any limit, so their builds go without one;
    // a fault the sanitizer reports in the child is the child's end, not the parent's finding.
    __sanitizer_set_death_callback(nullptr);
#else
    limit(RLIMIT_AS, addressSpace + kLegacyReaderMemory);
#endif
    PipeWriter out(fd);
    try {
        sendLegacyCells(path, range, out);
        out.tag(kDone);
    } catch (const std::exception& e) {
        out.tag(kFailed);
        out.text(e.what());
    } catch (...) {
        out.tag(kFailed);
        out.text("cannot be read as a legacy (.xls) workbook");
    }
    out.flush();
    ::_exit(0);
}

class XlsWorkbook : public StoredWorkbook {
public:
    XlsWorkbook(const std::string& fileName, TWorkbookRange range) : StoredWorkbook(fileName) {
        // Only a regular file reaches the library (a FIFO would block it for good), and the child
        // reads the very file checked here, through its descriptor.
        std::size_t size = 0;
        const int file = openRegularFile(fileName, size);
        const std::string path = "/proc/self/fd/" + std::to_string(file);
        std::string bytes;
        int status = 0;
        try {
            bytes = runChild(::access(path.c_str(), R_OK) == 0 ? path : fileName, clampedRange(range), status);
        } catch (...) {
            ::close(file);
            throw;
        }
        ::close(file);
        decode(bytes, status);
        finishSheets();
    }

private:
    // Runs the child and gathers what it sends; status is its wait status.
    std::string runChild(const std::string& path, TWorkbookRange range, int& status) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            fail("cannot be read: no pipe for its reader (" + std::string(std::strerror(errno)) + ")");
        const rlim_t addressSpace = addressSpaceInUse();
        const pid_t child = ::fork();
        if (child < 0) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            fail("cannot be read: its reader cannot be started (" + std::string(std::strerror(error)) + ")");
        }
        if (child == 0) {
            ::close(fds[0]);
            runLegacyChild(path, range, fds[1], addressSpace);
        }
        ::close(fds[1]);
        std::string bytes;
        bool tooLong = false, tooLarge = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLegacyReadSeconds);
        char chunk[65536];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                tooLong = true;
                break;
            }
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) continue;  // the deadline is checked above
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxWorkbookInflatedBytes) {
                tooLarge = true;
                break;
            }
            try {
                bytes.append(chunk, static_cast<std::size_t>(n));
            } catch (...) {
                // Out of memory here: the child must not outlive the read.
                ::close(fds[0]);
                ::kill(child, SIGKILL);
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
                throw;
            }
        }
        ::close(fds[0]);
        if (tooLong || tooLarge) ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (tooLong)
            fail("cannot be read as a legacy (.xls) workbook: reading it took more than " +
                 std::to_string(kLegacyReadSeconds) + " s");
        if (tooLarge)
            fail("cannot be read as a legacy (.xls) workbook: its cells take more than " +
                 std::to_string(kMaxWorkbookInflatedBytes >> 20) + " MB");
        return bytes;
    }

    void decode(const std::string& bytes, int status) {
        std::size_t pos = 0;
        const auto take = [&](void* dest, std::size_t n) {
            if (bytes.size() - pos < n) return false;
            std::memcpy(dest, bytes.data() + pos, n);
            pos += n;
            return true;
        };
        const auto text = [&](std::string& out) {
            std::uint32_t n = 0;
            if (!take(&n, sizeof n) || bytes.size() - pos < n) return false;
            out.assign(bytes, pos, n);
            pos += n;
            return true;
        };
        std::string s;
        while (pos < bytes.size()) {
            const char tag = bytes[pos++];
            std::uint32_t row = 0, column = 0;
            double number = 0;
            if (tag == kDone && pos == bytes.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
            if (tag == kFailed && text(s)) fail(s);
            if (tag == kSheet && text(s)) {
                names_.push_back(s);
                sheets_.emplace_back();
                continue;
            }
            const bool cell = (tag == kNumber || tag == kText) && !sheets_.empty() && take(&row, sizeof row) &&
                              take(&column, sizeof column) && (tag == kNumber ? take(&number, sizeof number) : text(s));
            if (!cell) break;
            StoredCell c;
            if (tag == kText) {
                c.kind = StoredCell::Kind::Text;
                c.text = addText(s);
            } else {
                c.number = number;
            }
            store(sheets_.size() - 1, static_cast<int>(row), static_cast<int>(column), c);
        }
        if (WIFSIGNALED(status)) {
            fail("cannot be read as a legacy (.xls) workbook: it is damaged (its reader ended with signal " +
                 std::to_string(WTERMSIG(status)) + ")");
        }
        fail("cannot be read as a legacy (.xls) workbook: it is damaged (its reader ended early)");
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

std::unique_ptr<IWorkbookReader> readXlsxWorkbook(std::vector<std::uint8_t> bytes, const std::string& fileName,
                                                  TWorkbookRange range) {
    try {
        return std::make_unique<XlsxWorkbook>(std::move(bytes), nullptr, fileName, range);
    } catch (const std::bad_alloc&) {
        throw Error(fileName + ": not enough memory to read the workbook.");
    }
}

std::unique_ptr<IWorkbookReader> openWorkbook(const std::string& fileName, TWorkbookRange range) {
    const std::string ext = lowerExtension(fileName);
    if (ext == ".xlsb") {
        throw Error(fileName + ": binary workbooks (.xlsb) cannot be read; save the workbook as .xlsx.");
    }
    if (ext == ".xls") {
        try {
            return std::make_unique<XlsWorkbook>(fileName, range);
        } catch (const std::bad_alloc&) {
            throw Error(fileName + ": not enough memory to read the workbook.");
        }
    }
    if (ext == ".xlsx" || ext == ".xlsm") {
        // Read from the file as the entries are inflated: a large archive is never held whole.
        auto source = std::make_unique<FileByteSource>(fileName);
        try {
            return std::make_unique<XlsxWorkbook>(std::vector<std::uint8_t>{}, std::move(source), fileName, range);
        } catch (const std::bad_alloc&) {
            throw Error(fileName + ": not enough memory to read the workbook.");
        }
    }
    throw Error(fileName + ": not a workbook (.xlsx or .xls) file.");
}

}  // namespace velkor
