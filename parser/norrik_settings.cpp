/*
 * Keeps component properties and single named values in an ini file. saveSettings and loadSettings
 * move properties between the owner and the section named after it, while the read and write
 * methods for single values use the common section. Each operation opens the store anew through
 * open, which gives null when the target is not an ini file. The raiseExceptions flag decides
 * whether such a failure is raised or the operation quietly does nothing or returns its default.
 */
#include "parser/norrik_settings.h"

#include <filesystem>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"

namespace velkor {
namespace {

const std::string kCommon = "common";

// Removes spaces and tabs only; a text of nothing else becomes empty, which saveSettings skips.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// If the link cannot be read, the bare name "velkor" is used, and the ini file then has a relative
// path.
std::string programPath() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("velkor") : exe.string();
}

}  // namespace

// A program /opt/app/tool gives the ini file /opt/app/tool.ini and a registry key ending in tool.
// The owner is kept as a plain pointer, so it must outlive this object's use of it.
TNorrikSettings::TNorrikSettings(TSettingsOwner* owner) : owner_(owner) {
    const std::string program = programPath();
    iniFile = changeFileExt(program, ".ini");
    regKey = "Software\\Norrik\\" + changeFileExt(extractFileName(program), "");
    section = owner ? owner->componentName() : kCommon;
}

// Splits at the first dot: "Edit1.Font.Size" gives the component Edit1 and the property Font.Size.
// Without a dot the component is empty, which stands for the owner itself.
TNorrikSettings::Entry TNorrikSettings::split(const std::string& entry) {
    const auto dot = entry.find('.');
    if (dot == std::string::npos) return {"", entry};
    return {entry.substr(0, dot), entry.substr(dot + 1)};
}

std::string TNorrikSettings::keyOf(const Entry& e) {
    return e.component.empty() ? e.property : e.component + "." + e.property;
}

std::unique_ptr<TNorrikIniFile> TNorrikSettings::open() const {
    if (storeTarget == stIniFile) return std::make_unique<TNorrikIniFile>(iniFile);
    if (raiseExceptions) throw Error("Settings cannot be kept in the registry on this system.");
    return nullptr;
}

// An empty component counts as found whenever there is an owner. A true result therefore also
// guarantees that owner_ is not null, which the callers rely on.
bool TNorrikSettings::componentFound(const Entry& e, const char* missingSuffix) const {
    if (owner_ && (e.component.empty() || owner_->hasComponent(e.component))) return true;
    if (raiseExceptions) throw Error("The component " + e.component + " does not exist" + missingSuffix);
    return false;
}

void TNorrikSettings::saveSettings() {
    if (storedProps.empty()) return;
    auto ini = open();
    if (!ini) return;
    try {
        // The section is emptied first so that properties no longer listed in storedProps do not
        // stay in the file. An empty list returns before this and erases nothing.
        ini->EraseSection(section);
    } catch (const Error&) {
        // An unreadable or unwritable file stays as it is.
        if (raiseExceptions) throw;
        return;
    }
    for (const std::string& raw : storedProps) {
        const std::string entry = trimmed(raw);
        if (entry.empty()) continue;
        const Entry e = split(entry);
        if (!componentFound(e, "")) continue;
        try {
            ini->WriteString(section, keyOf(e), owner_->propertyText(e.component, e.property));
        } catch (const std::exception&) {
            // A property the component does not have, or a refused write: the entry is skipped.
        }
    }
}

void TNorrikSettings::loadSettings() {
    if (storedProps.empty()) return;
    auto ini = open();
    if (!ini) return;
    // The names come from the file, not from storedProps, which here only has to be non-empty.
    for (const std::string& name : ini->ReadSection(section)) {
        const Entry e = split(name);
        if (!componentFound(e, "!")) continue;
        try {
            const std::string text = ini->ReadString(section, name, "");
            // An empty text leaves the property at its present value, and so does a name the
            // component has no property for.
            if (text.empty() || !owner_->hasProperty(e.component, e.property)) continue;
            if (owner_->isFloatProperty(e.component, e.property))
                owner_->setFloatProperty(e.component, e.property, strToFloat(text));
            else owner_->setPropertyText(e.component, e.property, text);
        } catch (const std::exception&) {
            // A text the property cannot take: the name is skipped.
        }
    }
}

std::string TNorrikSettings::readString(const std::string& name, const std::string& def) {
    auto ini = open();
    return ini ? ini->ReadString(kCommon, name, def) : def;
}

void TNorrikSettings::writeString(const std::string& name, const std::string& value) {
    try {
        if (auto ini = open()) ini->WriteString(kCommon, name, value);
    } catch (const std::exception&) {
        if (raiseExceptions) throw;
    }
}

// The empty default sends a missing key down the same path as a text that is no number: both give
// def.
int TNorrikSettings::readInteger(const std::string& name, int def) { return strToIntDef(readString(name, ""), def); }

void TNorrikSettings::writeInteger(const std::string& name, int value) { writeString(name, std::to_string(value)); }

double TNorrikSettings::readFloat(const std::string& name, double def) {
    return strToFloatDef(readString(name, ""), def);
}

void TNorrikSettings::writeFloat(const std::string& name, double value) { writeString(name, floatToStr(value)); }

// Accepts true and false in any letter case; other texts, such as "1" or an empty one, give def.
bool TNorrikSettings::readBoolean(const std::string& name, bool def) {
    const std::string text = readString(name, "");
    if (sameText(text, "true")) return true;
    if (sameText(text, "false")) return false;
    return def;
}

void TNorrikSettings::writeBoolean(const std::string& name, bool value) { writeString(name, value ? "true" : "false"); }

void TNorrikSettings::deleteKey(const std::string& name) { deleteKey(kCommon, name); }

void TNorrikSettings::deleteKey(const std::string& sectionName, const std::string& name) {
    try {
        if (auto ini = open()) ini->DeleteKey(sectionName, name);
    } catch (const std::exception&) {
        if (raiseExceptions) throw;
    }
}

bool TNorrikSettings::keyExists(const std::string& name) {
    auto ini = open();
    return ini && ini->ValueExists(kCommon, name);
}

void TNorrikSettings::writeFormPositions(const TPlacedForm& sourceForm) {
    const std::string prefix = sourceForm.formName() + "_";
    const TFormPlacement p = sourceForm.placement();
    writeInteger(prefix + "windowState", p.windowState);
    // With a state other than 0 the bounds are not written, so those stored earlier in state 0
    // remain in the file.
    if (p.windowState != 0) return;
    writeInteger(prefix + "left", p.left);
    writeInteger(prefix + "top", p.top);
    writeInteger(prefix + "width", p.width);
    writeInteger(prefix + "height", p.height);
}

void TNorrikSettings::readFormPositions(TPlacedForm& targetForm) {
    const std::string prefix = targetForm.formName() + "_";
    // The present placement supplies the defaults, so missing keys change nothing. If the state
    // read is not 0, the form keeps its present bounds and takes over the state alone.
    TFormPlacement p = targetForm.placement();
    p.windowState = readInteger(prefix + "windowState", p.windowState);
    if (p.windowState == 0) {
        p.left = readInteger(prefix + "left", p.left);
        p.top = readInteger(prefix + "top", p.top);
        p.width = readInteger(prefix + "width", p.width);
        p.height = readInteger(prefix + "height", p.height);
    }
    targetForm.setPlacement(p);
}

}  // namespace velkor
