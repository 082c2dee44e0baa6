#pragma once
// The work behind the template editor: a template made from one kDAQ file (create mode) or read
// from the store (edit mode), its sensors and quantities as a tree of check boxes, the spectrum
// to synchronise on, and the save into the store. The window shows the tree and the choices and
// forwards the user's changes here.
//
// Threads: create mode reads the file on the engine's worker; the dispatcher given at
// construction runs the engine's notifications on the owner's thread, where everything here
// lives.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/kdaq_parser.h"

namespace velkor {

class TemplateEditorModel {
public:
    struct QuantityNode {
        TRecordTemplateQuantity* quantity;
        bool checked;
    };
    struct SensorNode {
        TRecordSensor* sensor;
        std::string text;  // the displayed identifier
        bool checked;
        std::vector<QuantityNode> quantities;
    };
    struct SyncItem {
        std::string text;  // "<sensor node text>.<label>"
        TRecordTemplateQuantity* quantity;
        std::size_t sensorNode;
    };
    enum class SaveResult { Saved, NoSpectrumChosen, InvalidName, NotOverwritten };

    std::function<void(float progress)> onProgress;  // reading the file in create mode
    // Create mode: the file has been read and the template built (true), or it holds no spectra
    // (false: "The file you loaded does not contain spectra, ...").
    std::function<void(bool built)> onBuilt;

    explicit TemplateEditorModel(TOwnerDispatcher dispatcher = {});

    // Starts reading the kDAQ file; onBuilt follows.
    void startCreate(const std::string& jsonFile);
    // Reads the template file (velkor::Error from the reader passes on); false when it cannot be read.
    bool openForEdit(const std::string& templateFile);

    const TImportTemplate& importTemplate() const { return *template_; }
    const std::vector<SensorNode>& tree() const { return tree_; }
    const std::vector<SyncItem>& syncItems() const { return syncItems_; }
    int syncIndex() const { return syncIndex_; }
    void chooseSyncItem(int index);
    bool changed() const { return changed_; }
    const std::string& lastFileWritten() const { return lastFileWritten_; }

    void setQuantityChecked(std::size_t sensorNode, std::size_t quantityNode, bool checked);
    void setSensorChecked(std::size_t sensorNode, bool checked);
    // The record of a node as indented JSON (quantityNode -1: the sensor's).
    std::string nodeJSON(std::size_t sensorNode, int quantityNode) const;

    // Checks the choice of the spectrum and the name, sets the synchroniser and writes the
    // template into the store. overwrite(fileName) is asked when the name changed to that of
    // another stored template. A failed write raises velkor::Error and changes nothing.
    SaveResult save(const std::string& name, const std::string& description, bool serialsAsRegEx,
                    const std::function<bool(const std::string& fileName)>& overwrite);

    // A template file copied into the store under its own name, identifiers written as read.
    void moveTemplatefileToStore(const std::string& filename);

private:
    void build();
    void showTemplate();

    std::unique_ptr<TKDAQParser> engine_;
    std::unique_ptr<TImportTemplate> template_ = std::make_unique<TImportTemplate>();
    std::vector<SensorNode> tree_;
    std::vector<SyncItem> syncItems_;
    int syncIndex_ = -1;
    bool changed_ = false;
    std::string lastFileWritten_;
};

// A JSON text laid out with an indentation of four blanks per level; members in written order,
// numbers as written.
std::string indentedJSON(const std::string& compactJson);

}  // namespace velkor
