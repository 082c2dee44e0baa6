#pragma once
// TNorrikSettings remembers chosen properties of a window's components between runs: the owner
// lists them as "component.property" entries, saveSettings writes their values as text into one
// section of an INI file and loadSettings puts them back. It also offers typed single values in
// the shared section "common" and a window's placement. Every operation opens the file afresh;
// nothing is held open between calls. User-interface thread only.

#include <memory>
#include <string>

#include "base/ini_file.h"
#include "base/string_list.h"

namespace velkor {

enum TStoreTarget { stIniFile = 0, stRegistry = 1 };

// The settings file class of the store. Values are read whole, whatever their length.
class TNorrikIniFile : public TIniFile {
public:
    using TIniFile::TIniFile;
};

// What the store sees of its owner: its components by name and their properties as text.
// The component "" is the owner itself. Property names match without regard to case.
class TSettingsOwner {
public:
    virtual ~TSettingsOwner() = default;
    virtual std::string componentName() const = 0;
    virtual bool hasComponent(const std::string& component) const = 0;
    // The value as text (Booleans "True"/"False", numbers with a point); raises when the
    // component has no such property.
    virtual std::string propertyText(const std::string& component, const std::string& property) const = 0;
    virtual bool hasProperty(const std::string& component, const std::string& property) const = 0;
    virtual bool isFloatProperty(const std::string& component, const std::string& property) const = 0;
    // Raises when the text does not suit the property.
    virtual void setPropertyText(const std::string& component, const std::string& property,
                                 const std::string& text) = 0;
    virtual void setFloatProperty(const std::string& component, const std::string& property, double value) = 0;
};

// A window's placement as the store keeps it: state 0 normal, 1 minimised, 2 maximised.
struct TFormPlacement {
    int windowState = 0;
    int left = 0, top = 0, width = 0, height = 0;
};

class TPlacedForm {
public:
    virtual ~TPlacedForm() = default;
    virtual std::string formName() const = 0;
    virtual TFormPlacement placement() const = 0;
    // Maximises the window when the state is not 0, else makes it normal with those bounds.
    virtual void setPlacement(const TFormPlacement& placement) = 0;
};

class TNorrikSettings {
public:
    TStringList storedProps;  // "component.property" entries
    std::string section;      // the owner's section; "common" without an owner
    std::string regKey;       // kept for the settings' interface; no registry on this platform
    std::string iniFile;
    TStoreTarget storeTarget = stIniFile;
    bool raiseExceptions = true;

    // iniFile defaults to the running program's path with the extension ".ini".
    explicit TNorrikSettings(TSettingsOwner* owner);

    void loadSettings();
    void saveSettings();

    std::string readString(const std::string& name, const std::string& def);
    void writeString(const std::string& name, const std::string& value);
    int readInteger(const std::string& name, int def);
    void writeInteger(const std::string& name, int value);
    double readFloat(const std::string& name, double def);
    void writeFloat(const std::string& name, double value);
    // "true" / "false" in any case; anything else gives def.
    bool readBoolean(const std::string& name, bool def);
    void writeBoolean(const std::string& name, bool value);
    void deleteKey(const std::string& name);
    void deleteKey(const std::string& sectionName, const std::string& name);
    // Whether a value of that name is stored in "common".
    bool keyExists(const std::string& name);

    void writeFormPositions(const TPlacedForm& sourceForm);
    void readFormPositions(TPlacedForm& targetForm);

private:
    struct Entry {
        std::string component, property;
    };
    static Entry split(const std::string& entry);
    static std::string keyOf(const Entry& e);
    // The store of the chosen target; none (and a raised error when raiseExceptions) for the
    // registry, which this platform does not have.
    std::unique_ptr<TNorrikIniFile> open() const;
    bool componentFound(const Entry& e, const char* missingSuffix) const;

    TSettingsOwner* owner_;
};

}  // namespace velkor
