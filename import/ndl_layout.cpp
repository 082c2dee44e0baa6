/*
 * Holds the record kinds offered as columns, with their order and visibility, and turns them into
 * project headers. Templates are sections of an INI file with a signed number per kind: its size
 * is the position, a minus sign hides the kind. setObjectData comes first, since rows are built
 * from its list. Choosing a template rebuilds the rows and remembers its index, while moveRow and
 * setDisplay change memory only until storeLayout writes the result.
 */
#include "import/ndl_layout.h"

#include <algorithm>
#include <cstdlib>

#include "base/environment.h"
#include "base/error.h"

namespace velkor {

std::string NdlLayoutModel::defaultTemplateFile() { return getLocalAppDataFolder() + "NDL templates.ini"; }

NdlLayoutModel::NdlLayoutModel(const std::string& templateFile) : ini_(templateFile) {}

void NdlLayoutModel::setObjectData(const NdlKindList& kinds) {
    // Only the address is kept, so the caller's list must outlive its use here.
    kinds_ = &kinds;
    fillDefaultLayout();
    reloadTemplates();
}

void NdlLayoutModel::fillRows(const std::string& layout) {
    rows_.clear();
    if (!kinds_) return;
    for (std::size_t i = 0; i < kinds_->size(); ++i) {
        const NdlKind& kind = (*kinds_)[i];
        TNDL_Base& record = tools_.serializeFromBase(*kind.record);
        NdlLayoutRow row{static_cast<int>(i), kind.description, record.Mnemonic(), record.listDesc(), true};
        if (!layout.empty()) {
            const int v = ini_.ReadInteger(layout, kind.description, kMissingKind);
            // A stored -3 gives a hidden row with number 3; 0 and above are shown. A kind the
            // template lacks goes through the same two steps with kMissingKind.
            row.display = v >= 0;
            row.number = std::abs(v);
        }
        rows_.push_back(std::move(row));
    }
}

void NdlLayoutModel::fillDefaultLayout() {
    fillRows({});
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const NdlLayoutRow& a, const NdlLayoutRow& b) { return a.sensorType < b.sensorType; });
}

void NdlLayoutModel::applyLayout(const std::string& name) {
    fillRows(name);
    // Stable, so kinds with equal numbers, such as those the template lacks, keep the order of the
    // kind list.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const NdlLayoutRow& a, const NdlLayoutRow& b) { return a.number < b.number; });
}

void NdlLayoutModel::moveRow(int from, int to) {
    const int n = static_cast<int>(rows_.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    auto first = rows_.begin();
    // With rows A B C D, moving 0 to 2 gives B C A D; in the other branch, moving 3 to 1 gives A D
    // B C.
    if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
    else std::rotate(first + to, first + from, first + from + 1);
}

void NdlLayoutModel::setDisplay(int row, bool display) {
    if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(row)].display = display;
}

void NdlLayoutModel::reloadTemplates() {
    templates_ = {kDefaultEntry};
    for (std::string& s : ini_.ReadSections())
        if (s != kStateSection) templates_.push_back(std::move(s));
    const int index = ini_.ReadInteger(kStateSection, "itemindex", 0);
    // An index beyond the current list selects nothing and leaves the rows as they are.
    templateIndex_ = index >= 0 && index < static_cast<int>(templates_.size()) ? index : -1;
    if (templateIndex_ >= 0) chooseTemplate(templateIndex_);
}

void NdlLayoutModel::chooseTemplate(int index) {
    if (index < 0 || index >= static_cast<int>(templates_.size())) {
        templateIndex_ = -1;
        return;
    }
    templateIndex_ = index;
    if (index == 0) fillDefaultLayout();
    else applyLayout(templates_[static_cast<std::size_t>(index)]);
    // The fallback -1 matches no valid index, so a missing entry is written even for index 0; an
    // unchanged one costs no write.
    if (ini_.ReadInteger(kStateSection, "itemindex", -1) != index) ini_.WriteInteger(kStateSection, "itemindex", index);
}

bool NdlLayoutModel::isStorableName(const std::string& name) {
    if (trim(name).empty() || upperCase(name) == "DEFAULT" || sameText(name, kStateSection)) return false;
    // These characters delimit sections, keys and lines in an INI file.
    return name.find_first_of("[]=\r\n") == std::string::npos;
}

bool NdlLayoutModel::storeLayout(const std::string& name) {
    if (!isStorableName(name) || !kinds_) return false;
    for (const NdlKind& kind : *kinds_) {
        const auto it = std::find_if(rows_.begin(), rows_.end(),
                                     [&](const NdlLayoutRow& r) { return sameText(r.sensorType, kind.description); });
        if (it == rows_.end()) continue;
        // Counted from 1 because 0 could not carry the minus sign: a hidden first row is stored as
        // -1.
        const int number = static_cast<int>(it - rows_.begin()) + 1;
        ini_.WriteInteger(name, kind.description, it->display ? number : -number);
    }
    reloadTemplates();
    const int index = indexOfText(templates_, name);
    templateIndex_ = index;
    return true;
}

void NdlLayoutModel::deleteLayout() {
    // Entry 0 is the default layout, which has no section to erase, and -1 means no selection.
    if (templateIndex_ <= 0) return;
    ini_.EraseSection(templates_[static_cast<std::size_t>(templateIndex_)]);
    reloadTemplates();
}

TStringList NdlLayoutModel::getGSFheaders() const {
    TStringList headers;
    // Headers follow the row order; field "Number" with sensor ID "MAR" becomes "Number_MAR".
    for (const NdlLayoutRow& row : rows_)
        if (row.display)
            for (const std::string& field : row.fields) headers.push_back(field + "_" + row.sensorId);
    return headers;
}

}  // namespace velkor
