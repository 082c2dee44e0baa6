#pragma once
// The batch spectrum processor: fits a record range of the project; with every record it makes
// a new result table that it adds to the project at close, otherwise it fills the output table.

#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ISpectrumProcessor : public IModalWindow {
public:
    virtual void SetInfo(TGSF* gsf, int index, int count) {}
    // The name given to the new table at close ("" until then).
    virtual std::string getTableName() { return {}; }
    // The description of the last run.
    virtual TStringList getMetaData() { return {}; }
    // Averages the range (tagged rows left out) into one fitted row of the output table.
    virtual void averageAndFitSelection(TGSF* gsf, int index, int count) {}
};

}  // namespace velkor
