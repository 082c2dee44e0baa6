/*
 * Builds or loads an import template and keeps a tree of check boxes and a list of spectra in step
 * with it. In create mode the engine reads the file and its return to psIdle starts build; in edit
 * mode the template is read directly. Both ways end in showTemplate, which fills the tree with raw
 * pointers into the template's own sensors and quantities. A change to a check box is therefore
 * written to the node and to the template object at once, and save only has to add the name,
 * description and synchroniser.
 */
#include "parser/template_editor_model.h"

#include "base/error.h"
#include "base/file_io.h"
#include "parser/json_value.h"
#include "parser/json_writer.h"
#include "parser/template_store.h"

namespace velkor {
namespace {

// Appends one value at the current position in out and recurses for members and elements. The
// caller has already written the indentation of the first line, so only further lines and the
// closing bracket are indented here: at depth 1 the contents get 8 blanks and the bracket 4.
void writeIndented(const TJSONValue& v, int depth, std::string& out) {
    const std::string inner(static_cast<std::size_t>(4 * (depth + 1)), ' ');
    const std::string closing(static_cast<std::size_t>(4 * depth), ' ');
    if (v.isObject() || v.isArray()) {
        const bool object = v.isObject();
        if (v.size() == 0) {
            out += object ? "{}" : "[]";
            return;
        }
        out += object ? "{\r\n" : "[\r\n";
        bool first = true;
        // Puts the comma in front of each entry but the first, so no comma trails the last one.
        auto next = [&] {
            if (!first) out += ",\r\n";
            first = false;
            out += inner;
        };
        if (object) {
            for (const auto& [key, member] : v.members()) {
                next();
                out += "\"" + escapeJSONString(key) + "\": ";
                writeIndented(member, depth + 1, out);
            }
        } else {
            for (const TJSONValue& element : v.elements()) {
                next();
                writeIndented(element, depth + 1, out);
            }
        }
        out += "\r\n" + closing + (object ? "}" : "]");
        return;
    }
    out += v.compactText();
}

}  // namespace

std::string indentedJSON(const std::string& compactJson) {
    JsonDocument doc;
    // Text that does not parse is handed back unchanged, so the user still sees something.
    if (!doc.parse(compactJson)) return compactJson;
    std::string out;
    writeIndented(doc.root(), 0, out);
    return out;
}

TemplateEditorModel::TemplateEditorModel(TOwnerDispatcher dispatcher)
    : engine_(std::make_unique<TKDAQParser>(std::move(dispatcher))) {
    engine_->onProgress = [this](const void*, float p) {
        if (onProgress) onProgress(p);
    };
    // Reaching psIdle is the signal that the import has ended; other states are ignored. The
    // handlers capture this, so the model must stay at its address while the engine lives.
    engine_->onStateChange = [this](const void*, TParseState, TParseState newState) {
        if (newState == psIdle) build();
    };
}

void TemplateEditorModel::startCreate(const std::string& jsonFile) {
    engine_->clear();
    engine_->addFile(jsonFile);
    engine_->importFiles();
}

void TemplateEditorModel::build() {
    syncIndex_ = -1;
    const TVelkorProject& project = engine_->velkorProject();
    // Without a spectrum there is nothing to synchronise on, so the template is left as it was and
    // the owner is told with false.
    if (project.getSpectrumQuantities().empty()) {
        if (onBuilt) onBuilt(false);
        return;
    }
    for (const auto& s : project.sensors) template_->sensors.push_back(s->clone());
    for (const auto& q : project.quantities) {
        // The unit stays the project's, which lives as long as this model.
        auto tq = TRecordTemplateQuantity::shownCopyOf(*q);
        // The copied quantity must point to a sensor of the template, not of the project, so the
        // link is found again by comparing sensors. Where none is identical it stays null, and
        // showTemplate then lists the quantity under no sensor.
        tq->sensor = nullptr;
        for (const auto& s : template_->sensors)
            if (q->sensor && s->isIdentical(*q->sensor)) tq->sensor = s.get();
        template_->quantities.push_back(std::move(tq));
    }
    showTemplate();
    // showTemplate selects a spectrum by the template's synchronizer; here the first one found is
    // preselected instead. This has to follow the call, which resets the index.
    if (!syncItems_.empty()) syncIndex_ = 0;
    changed_ = true;
    if (onBuilt) onBuilt(true);
}

bool TemplateEditorModel::openForEdit(const std::string& templateFile) {
    if (!template_->readFromFile(templateFile)) return false;
    // The name comes from the file, not from its contents, so that save can tell by name whether
    // it writes back to the same template.
    template_->name = changeFileExt(extractFileName(templateFile), "");
    showTemplate();
    return true;
}

void TemplateEditorModel::showTemplate() {
    tree_.clear();
    syncItems_.clear();
    syncIndex_ = -1;
    // Nodes and sync items point into template_, so this has to run again whenever its sensors or
    // quantities are replaced.
    for (const auto& sensor : template_->sensors) {
        SensorNode node{sensor.get(), displayedIdentifier(sensor->eId), false, {}};
        for (const auto& q : template_->quantities) {
            if (q->sensor != sensor.get()) continue;
            node.quantities.push_back({q.get(), q->displayData});
            if (q->displayData) node.checked = true;
            if (q->isSpectrum()) {
                // The sensor's node is appended after this loop, so tree_.size() is already the
                // index it will get.
                syncItems_.push_back({node.text + "." + q->qLabel, q.get(), tree_.size()});
                if (sensor->eId == template_->synchronizer) syncIndex_ = static_cast<int>(syncItems_.size()) - 1;
            }
        }
        tree_.push_back(std::move(node));
    }
}

void TemplateEditorModel::chooseSyncItem(int index) {
    // An index outside the list means no choice, which save answers with NoSpectrumChosen.
    syncIndex_ = index >= 0 && index < static_cast<int>(syncItems_.size()) ? index : -1;
    changed_ = true;
}

void TemplateEditorModel::setQuantityChecked(std::size_t sensorNode, std::size_t quantityNode, bool checked) {
    SensorNode& node = tree_.at(sensorNode);
    QuantityNode& q = node.quantities.at(quantityNode);
    q.checked = checked;
    q.quantity->displayData = checked;
    node.checked = false;
    // A sensor counts as checked while at least one of its quantities is: with two quantities,
    // clearing one leaves the sensor checked and clearing both unchecks it.
    for (const auto& other : node.quantities) node.checked = node.checked || other.checked;
    changed_ = true;
}

void TemplateEditorModel::setSensorChecked(std::size_t sensorNode, bool checked) {
    SensorNode& node = tree_.at(sensorNode);
    node.checked = checked;
    for (auto& q : node.quantities) {
        q.checked = checked;
        q.quantity->displayData = checked;
    }
    changed_ = true;
}

std::string TemplateEditorModel::nodeJSON(std::size_t sensorNode, int quantityNode) const {
    const SensorNode& node = tree_.at(sensorNode);
    if (quantityNode < 0) return indentedJSON(node.sensor->asJSONString());
    return indentedJSON(node.quantities.at(static_cast<std::size_t>(quantityNode)).quantity->asJSONString());
}

TemplateEditorModel::SaveResult TemplateEditorModel::save(const std::string& name, const std::string& description,
                                                          bool serialsAsRegEx,
                                                          const std::function<bool(const std::string&)>& overwrite) {
    if (syncIndex_ < 0) return SaveResult::NoSpectrumChosen;
    const SyncItem& sync = syncItems_[static_cast<std::size_t>(syncIndex_)];
    // The chosen spectrum must itself be among the shown quantities, otherwise the template would
    // synchronise on something it leaves out.
    if (!sync.quantity->displayData) return SaveResult::NoSpectrumChosen;
    if (!isValidTemplateName(name)) return SaveResult::InvalidName;
    // Compared before the name is replaced below. After a successful save the template carries the
    // new name, so saving again under it asks nothing.
    const bool sameName = name == template_->name;
    const std::string oldName = template_->name, oldDescription = template_->description,
                      oldSynchronizer = template_->synchronizer;
    auto restore = [&] {
        template_->name = oldName;
        template_->description = oldDescription;
        template_->synchronizer = oldSynchronizer;
    };
    template_->name = name;
    template_->description = description;
    template_->synchronizer = sync.quantity->sensor ? sync.quantity->sensor->eId : std::string();
    const std::string file = template_->defaultFilename();
    // The template already holds the new values here. A refused overwrite and an exception,
    // whether from the question or from the write, both put the old ones back, so the model still
    // matches what was last stored.
    try {
        if (fileExists(file) && !sameName && !overwrite(extractFileName(file))) {
            restore();
            return SaveResult::NotOverwritten;
        }
        template_->writeToFile(file, serialsAsRegEx);
    } catch (...) {
        restore();
        throw;
    }
    lastFileWritten_ = template_->name;
    changed_ = false;
    return SaveResult::Saved;
}

void TemplateEditorModel::moveTemplatefileToStore(const std::string& filename) {
    TImportTemplate moved;
    if (!moved.readFromFile(filename))
        throw Error("Unable to read the template file " + extractFileName(filename) + ".");
    // The file name decides the name in the store, whatever name the file contains. No question is
    // asked about an existing template, and the source file stays where it is.
    moved.name = changeFileExt(extractFileName(filename), "");
    moved.writeToFile(moved.defaultFilename(), false);
    lastFileWritten_ = moved.name;
}

}  // namespace velkor
