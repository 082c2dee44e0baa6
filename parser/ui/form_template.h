#pragma once
// Tform_template, the "Template creator": makes an import template from one kDAQ file (create
// mode) or changes a stored one (edit mode). The template's sensors and quantities are a tree of
// check boxes; the user chooses the spectrum to synchronise on and saves the template into the
// store. The work is a TemplateEditorModel; this window shows it.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "parser/template_editor_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace velkor {

class Tform_template : public QDialog {
public:
    explicit Tform_template(QWidget* owner = nullptr);
    ~Tform_template() override;

    QWidget* panel_importFromFile;
    QLabel *Label1, *Label2, *Label3, *Label4;
    QProgressBar* pb_parser;
    QTreeWidget* tv_template;
    QPlainTextEdit* memo_info;
    QComboBox* cb_syncQuantity;
    QCheckBox* cb_useRegEx;
    QPushButton *btn_save, *btn_cancel;

    // The modal result: 1 after a save, 2 otherwise.
    int openInCreateMode(const std::string& filename);
    int openInEditMode(const std::string& filename);
    void moveTemplatefileToStore(const std::string& filename);
    const std::string& lastFileWritten() const { return model_->lastFileWritten(); }
    TemplateEditorModel& model() { return *model_; }

    // Asks for the template's name and description; false on Cancel (tests replace it).
    std::function<bool(std::string& name, std::string& description)> askNameAndDescription;

    // True when the template was written.
    bool btn_saveClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void showTemplate();
    void showProgress(float p);
    void templateBuilt(bool built);
    void nodeCheckedChanged(QTreeWidgetItem* item);
    void showNodeInfo();
    bool closeQuery();
    // The sensor and quantity node indexes of an item (quantity -1 for a sensor node).
    std::pair<int, int> indexesOf(const QTreeWidgetItem* item) const;

    bool updating_ = false;
    bool closing_ = false;
    std::unique_ptr<TemplateEditorModel> model_;
};

// The two-field input of the template's name and description.
bool templateNameDialog(QWidget* owner, std::string& name, std::string& description);

}  // namespace velkor
