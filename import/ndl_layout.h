#pragma once
// The project data layout of an NDL version-2 import: which record kinds become project
// columns and in which order. One row per kind found by the listing (its description, mnemonic
// and field names, and whether it is shown); the shown rows, top to bottom, give the column
// headers "<field>_<mnemonic>". Arrangements are stored by name in the layout template file
// ("NDL templates.ini"): one section per layout, one key per kind description whose value is the
// kind's row number (from 1), negated when the kind is not shown; the section "CB_Templates"
// keeps the index of the entry last chosen (0 is "Default").

#include <memory>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/string_list.h"
#include "import/ndl_tools_v2.h"

namespace velkor {

struct NdlLayoutRow {
    int number = 0;          // "#": the kind's index, or its stored row number
    std::string sensorType;  // the kind's description
    std::string sensorId;    // the kind's mnemonic
    TStringList fields;      // the kind's field descriptions
    bool display = true;
};

class NdlLayoutModel {
public:
    static constexpr const char* kDefaultEntry = "Default";
    static constexpr const char* kStateSection = "CB_Templates";
    static constexpr int kMissingKind = 1000;

    // The layout template file in the user's configuration folder.
    static std::string defaultTemplateFile();

    explicit NdlLayoutModel(const std::string& templateFile = defaultTemplateFile());

    // The kinds of an import (borrowed while the model is used): the default arrangement, then the
    // entry last chosen is applied.
    void setObjectData(const NdlKindList& kinds);

    const std::vector<NdlLayoutRow>& rows() const { return rows_; }
    void moveRow(int from, int to);
    void setDisplay(int row, bool display);

    // "Default" and the stored layouts, in the file's order.
    const TStringList& templates() const { return templates_; }
    // The chosen entry, -1 for none.
    int templateIndex() const { return templateIndex_; }
    // Chooses an entry: a stored layout is applied, "Default" gives the default arrangement; the
    // choice is remembered in the file. An index outside the list leaves nothing chosen.
    void chooseTemplate(int index);

    // Whether a name can be stored: not empty, not "Default" in any case, and free of the
    // characters that would break the file ('[', ']', '=', line breaks).
    static bool isStorableName(const std::string& name);
    // Stores the arrangement under the name; false (nothing stored) for a name that cannot be.
    // The list is reloaded and the new entry becomes the chosen one without being applied.
    bool storeLayout(const std::string& name);
    // Erases the chosen stored layout and reloads the list.
    void deleteLayout();

    // For each shown row, top to bottom: each field, "_" and the row's mnemonic.
    TStringList getGSFheaders() const;

private:
    void fillDefaultLayout();
    void applyLayout(const std::string& name);
    void fillRows(const std::string& layout);
    void reloadTemplates();

    TIniFile ini_;
    const NdlKindList* kinds_ = nullptr;
    TNDL_ToolsV2 tools_;
    std::vector<NdlLayoutRow> rows_;
    TStringList templates_;
    int templateIndex_ = -1;
};

}  // namespace velkor
