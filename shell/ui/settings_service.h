#pragma once
// What the main window uses of the settings service: the project it is bound to (for the project
// settings files), the concentration units, the hints switch and the tag colour.

#include <string>

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ISettingsService : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) {}
    virtual bool asPPM() { return false; }
    virtual bool asOxides() { return false; }
    // "Data in Bq/kg", "Data in ppm O" or "Data in ppm".
    virtual std::string getUnitsAsString() { return "Data in Bq/kg"; }
    virtual bool showHints() { return false; }
    // BGR colour value of tagged records (255 = red).
    virtual int getTagColor() { return 255; }
};

}  // namespace velkor
