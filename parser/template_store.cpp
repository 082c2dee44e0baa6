/*
 * Helpers around the folder of stored templates: listing, building paths, copying, deleting, and
 * preparing a template for display. A template is addressed by its name, which storedTemplatePath
 * turns into a file and listStoredTemplates recovers by cutting the extension off. Failures come
 * back as an empty list or false, so callers decide what to tell the user.
 */
#include "parser/template_store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "base/file_io.h"

namespace velkor {

TStringList listStoredTemplates() {
    TStringList names;
    std::error_code error;
    // With the error code given, a store folder that cannot be opened yields an empty list instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(TImportTemplate::getTemplateStore(), error)) {
        const std::string name = entry.path().filename().string();
        // The extension has 7 characters, so "a.parser" is listed as "a" while a file called just
        // ".parser" is passed over.
        if (name.size() > 7 && name.ends_with(".parser") && entry.is_regular_file(error))
            names.push_back(name.substr(0, name.size() - 7));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string storedTemplatePath(const std::string& name) {
    return TImportTemplate::getTemplateStore() + safeFileName(name) + ".parser";
}

std::string displayedIdentifier(const std::string& eId) {
    // The replacement of "\^(.*)_\[0-9\]\{4\}\$" by "\1_0000": from the first caret to the last
    // such ending after it.
    static constexpr std::string_view kEnding = "_[0-9]{4}$";
    const auto caret = eId.find('^');
    const auto ending = eId.rfind(kEnding);
    // For "^NaI_[0-9]{4}$" the caret is at 0 and the ending at 4, which leaves the 3 characters
    // "NaI" between them. An ending that stands before the caret is no match.
    if (caret == std::string::npos || ending == std::string::npos || ending < caret + 1) return eId;
    return eId.substr(0, caret) + eId.substr(caret + 1, ending - caret - 1) + "_0000" +
           eId.substr(ending + kEnding.size());
}

std::vector<TTemplateDetailNode> templateDetails(const TImportTemplate& importTemplate) {
    std::vector<TTemplateDetailNode> roots;
    for (const auto& sensor : importTemplate.sensors) {
        TTemplateDetailNode node{sensor->classID + " (" + displayedIdentifier(sensor->eId) + ")", {}};
        for (const auto& q : importTemplate.quantities) {
            if (q->sensor != sensor.get() || !q->displayData) continue;
            node.children.push_back({q->qLabel,
                                     {{"Description: " + q->descriptor, {}},
                                      {"Unit: " + (q->qUnit ? q->qUnit->uLabelEx : std::string()), {}}}});
        }
        if (!node.children.empty()) roots.push_back(std::move(node));
    }
    return roots;
}

bool copyTemplateFile(const std::string& source, const std::string& target) {
    try {
        // The source is read completely before the write begins, so a failed read leaves the
        // target untouched.
        writeFileAtomic(target, readWholeFile(source));
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool deleteStoredTemplate(const std::string& name) {
    std::error_code error;
    // A file that did not exist also gives false, because remove reports whether it deleted
    // something.
    return std::filesystem::remove(storedTemplatePath(name), error) && !error;
}

bool isValidTemplateName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative, count
        // as below 32 and be rejected.
        return static_cast<unsigned char>(c) < 32 || c == 127 ||
               std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    });
}

}  // namespace velkor
