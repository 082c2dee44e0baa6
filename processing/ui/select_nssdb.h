#pragma once
// The standard-spectra database picker, bound to the open project.

#include <memory>
#include <string>

#include "core/project/gsf_project.h"
#include "core/standard_spectra/nss_database.h"
#include "platform/modal_window.h"

namespace velkor {

inline constexpr const char* kNoNSSDatabase = "no elevation database selected yet";

class ISelectNSSDB : public IModalWindow {
public:
    // Binds (nullptr unbinds) and reads its project settings.
    virtual void setGSF(TGSF* gsf) {}
    // The loaded database (owned by the picker, replaced by its next load), or nullptr.
    virtual TNSS* getNSS() { return nullptr; }
    // The loaded database's file name, or kNoNSSDatabase.
    virtual std::string getNSSName() { return kNoNSSDatabase; }
    // "Using <name> - ..." with its 137Cs choice, or kNoNSSDatabase.
    virtual std::string getNSSInfo() { return kNoNSSDatabase; }
    // The loaded database read again without broadening (the caller's), or nullptr.
    virtual std::unique_ptr<TNSS> getNSSunbroadened() { return nullptr; }
    // The database holds 137Cs and the user asked to fit it.
    virtual bool IncludeCs() { return false; }
};

}  // namespace velkor
