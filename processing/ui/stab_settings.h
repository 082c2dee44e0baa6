#pragma once
// The re-stabilisation settings dialog and the values it hands the re-stabilisation.

#include <string>

#include "base/date_time.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IStabsettings : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) {}
    virtual int getStabCounts() { return 10000; }
    virtual float getminlifetime() { return 0.0f; }
    // Round(noOfChannels / 3000 x lower level in keV).
    virtual int getStabLLD(int noOfChannels) { return 0; }
    virtual float getChi2ForStabUpdate() { return 0.0f; }
    virtual TDateTime getTimegap() { return 0.0; }
    virtual bool getfullupdate() { return false; }
    virtual std::string getSettingsAsText() { return {}; }
};

}  // namespace velkor
