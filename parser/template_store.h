#pragma once
// The parser dialog's management of the template store: the stored templates, the details shown
// of one, and deleting, importing and exporting template files.

#include <string>
#include <vector>

#include "base/string_list.h"
#include "parser/import_template.h"

namespace velkor {

// Names (file name without ".parser") of the templates in the store, sorted.
TStringList listStoredTemplates();
// The store file of a template name; the name is reduced to one safe file name.
std::string storedTemplatePath(const std::string& name);

// A template sensor identifier as the windows show it: a serial-number pattern ("^NaI_[0-9]{4}$")
// as the prefix followed by _0000 ("NaI_0000"); other identifiers unchanged.
std::string displayedIdentifier(const std::string& eId);

// The tree of a template's details: per sensor "classID (eID)", under it each shown quantity by
// its label with the leaves "Description: ..." and "Unit: ..."; sensors without a shown quantity
// are left out.
struct TTemplateDetailNode {
    std::string text;
    std::vector<TTemplateDetailNode> children;
};
std::vector<TTemplateDetailNode> templateDetails(const TImportTemplate& importTemplate);

// A whole template file copied over target (atomically); false when it cannot be read or written.
bool copyTemplateFile(const std::string& source, const std::string& target);
// False when the file could not be removed.
bool deleteStoredTemplate(const std::string& name);

// A template name a user entered can name a file of its own in the store: not empty, no path
// separator, no character file names may not hold, no control character, not "." or "..", no
// leading dot.
bool isValidTemplateName(const std::string& name);

}  // namespace velkor
