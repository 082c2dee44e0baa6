/*
 * Runs a modal window in which the user ticks sensors and quantities, picks a synchronizing
 * quantity and saves the result as a template. The tree and the combo box mirror a
 * TemplateEditorModel: edits go to the model first, and the tree is then set from the model's
 * answer. In create mode the model reports progress and the end of the build through callbacks
 * while the dialog's event loop runs; in edit mode the template is loaded before the window opens.
 * Esc and the window's close button both pass through the save question, and a save ends the
 * dialog through the same code as the Save button.
 */
#include "parser/ui/form_template.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "base/dialogs.h"
#include "base/error.h"
#include "base/ui_services.h"
#include "platform/velkor_application.h"

namespace velkor {
namespace {

// Results handed to done() and so returned by exec(). kOk equals QDialog::Accepted, but kCancel is
// 2 while QDialog::Rejected is 0, so a caller testing for Rejected would not recognise a cancel.
constexpr int kOk = 1, kCancel = 2;

// Returns the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Both strings are input and output: they fill the edits at the start and are overwritten when the
// user accepts. On a cancel they keep their old values and the result is false.
bool templateNameDialog(QWidget* owner, std::string& name, std::string& description) {
    QDialog dialog(owner);
    dialog.setWindowTitle("Template name");
    auto* nameEdit = new QLineEdit(q(name));
    auto* descriptionEdit = new QLineEdit(q(description));
    descriptionEdit->setMinimumWidth(320);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The layout belongs to the dialog, so the widgets added to it become the dialog's children
    // and are destroyed with it on return.
    auto* form = new QFormLayout(&dialog);
    form->addRow("Template name", nameEdit);
    form->addRow("Template description", descriptionEdit);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    name = nameEdit->text().toStdString();
    description = descriptionEdit->text().toStdString();
    return true;
}

Tform_template::Tform_template(QWidget* owner) : QDialog(owner) {
    setObjectName("form_template");
    setWindowTitle("Template creator");
    setFont(QFont("Tahoma", 8));
    resize(620, 440);
    // A replaceable function, so btn_saveClick can get its answers without opening the real
    // dialog.
    askNameAndDescription = [this](std::string& name, std::string& description) {
        return templateNameDialog(this, name, description);
    };

    panel_importFromFile = named(new QWidget, "panel_importFromFile");
    panel_importFromFile->setFixedHeight(36);
    Label4 = named(new QLabel("Parsing selected JSON file..."), "Label4");
    pb_parser = named(new QProgressBar, "pb_parser");
    pb_parser->setRange(0, 100);
    auto* importing = new QHBoxLayout(panel_importFromFile);
    importing->addWidget(Label4);
    importing->addWidget(pb_parser, 1);

    Label1 = named(new QLabel("Select data to include"), "Label1");
    tv_template = named(new QTreeWidget, "tv_template");
    tv_template->setHeaderHidden(true);
    tv_template->setFixedWidth(193);
    tv_template->setMouseTracking(true);
    Label3 = named(new QLabel("Info on sensors and datafields"), "Label3");
    memo_info = named(new QPlainTextEdit, "memo_info");
    memo_info->setReadOnly(true);
    memo_info->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label2 = named(new QLabel("Synchronize on"), "Label2");
    cb_syncQuantity = named(new QComboBox, "cb_syncQuantity");
    cb_syncQuantity->setMinimumWidth(200);
    cb_useRegEx = named(new QCheckBox(" Match all serial numbers"), "cb_useRegEx");
    cb_useRegEx->setChecked(true);
    btn_save = named(new QPushButton("Save"), "btn_save");
    btn_cancel = named(new QPushButton("Cancel"), "btn_cancel");
    btn_cancel->hide();  // Esc answers it

    auto* left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addWidget(tv_template, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(Label3);
    right->addWidget(memo_info, 1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label2);
    bottom->addWidget(cb_syncQuantity);
    bottom->addWidget(cb_useRegEx);
    bottom->addStretch(1);
    bottom->addWidget(btn_save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel_importFromFile);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    // The model passes its work to this function, which queues it to the window's thread. The work
    // runs later from the event loop, under runGuarded, and Qt drops it if the window is destroyed
    // first.
    model_ = std::make_unique<TemplateEditorModel>([this](std::function<void()> fn) {
        QMetaObject::invokeMethod(
            this, [fn = std::move(fn)] { runGuarded(fn); }, Qt::QueuedConnection);
    });
    model_->onProgress = [this](float p) { showProgress(p); };
    model_->onBuilt = [this](bool built) { templateBuilt(built); };

    connect(btn_save, &QPushButton::clicked, this, [this] { runGuarded([this] { btn_saveClick(); }); });
    connect(btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // activated fires on a user's choice and not on setCurrentIndex, so filling the box in
    // showTemplate does not feed a choice back to the model.
    connect(cb_syncQuantity, &QComboBox::activated, this, [this](int index) { model_->chooseSyncItem(index); });
    connect(tv_template, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { nodeCheckedChanged(item); });
    connect(tv_template, &QTreeWidget::currentItemChanged, this, [this] { showNodeInfo(); });
    // A click on the row that is already current changes no current item, so clicks are connected
    // as well.
    connect(tv_template, &QTreeWidget::itemClicked, this, [this] { showNodeInfo(); });
}

Tform_template::~Tform_template() = default;

// Work queued during startCreate waits until exec() runs the event loop, so the bar and panel are
// reset before it.
int Tform_template::openInCreateMode(const std::string& filename) {
    pb_parser->setValue(0);
    panel_importFromFile->setVisible(true);
    model_->startCreate(filename);
    return exec();
}

// A failed load throws before exec(), so the window is never shown for it.
int Tform_template::openInEditMode(const std::string& filename) {
    panel_importFromFile->setVisible(false);
    if (!model_->openForEdit(filename)) throw Error("Unable to read the template file " + filename + ".");
    showTemplate();
    return exec();
}

void Tform_template::moveTemplatefileToStore(const std::string& filename) { model_->moveTemplatefileToStore(filename); }

void Tform_template::showProgress(float p) {
    // Rounds the fraction to a whole percent: 0.426 gives 43. A report that rounds to the percent
    // already shown returns early and leaves the bar's visibility alone.
    const int position = static_cast<int>(std::nearbyint(static_cast<double>(p) * 100.0));
    if (position == pb_parser->value()) return;
    pb_parser->setValue(position);
    pb_parser->setVisible(p > 0.0001f && p < 0.9999f);
}

void Tform_template::templateBuilt(bool built) {
    if (!built) {
        ui().showError("The file you loaded does not contain spectra, and cannot be used to create a template.");
        // Ends through done() and not reject(), so the user isn't asked to save a template that
        // could not be built.
        done(kCancel);
        return;
    }
    showTemplate();
    panel_importFromFile->setVisible(false);
}

// Rebuilds both controls from the model. Rows are added in the model's order, which indexesOf
// relies on to turn a row's position back into a model index.
void Tform_template::showTemplate() {
    const QSignalBlocker block(tv_template);
    updating_ = true;
    tv_template->clear();
    cb_syncQuantity->clear();
    for (const auto& sensor : model_->tree()) {
        auto* node = new QTreeWidgetItem(tv_template, {q(sensor.text)});
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(0, sensor.checked ? Qt::Checked : Qt::Unchecked);
        for (const auto& quantity : sensor.quantities) {
            auto* child = new QTreeWidgetItem(node, {q(quantity.quantity->qLabel)});
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            child->setCheckState(0, quantity.checked ? Qt::Checked : Qt::Unchecked);
        }
        node->setExpanded(true);
    }
    for (const auto& item : model_->syncItems()) cb_syncQuantity->addItem(q(item.text));
    cb_syncQuantity->setCurrentIndex(model_->syncIndex());
    if (tv_template->topLevelItemCount() > 0) tv_template->setCurrentItem(tv_template->topLevelItem(0));
    updating_ = false;
    // The blocker silenced the current-item signal above, so the info is filled in by hand.
    showNodeInfo();
}

// Gives {sensor, quantity} as positions in the model's tree. The second quantity under the third
// sensor gives {2, 1}, that sensor's own row gives {2, -1}, and no item gives {-1, -1}.
std::pair<int, int> Tform_template::indexesOf(const QTreeWidgetItem* item) const {
    if (!item) return {-1, -1};
    if (const QTreeWidgetItem* parent = item->parent())
        return {tv_template->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(parent)),
                parent->indexOfChild(const_cast<QTreeWidgetItem*>(item))};
    return {tv_template->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)), -1};
}

void Tform_template::nodeCheckedChanged(QTreeWidgetItem* item) {
    if (updating_) return;
    const auto [sensor, quantity] = indexesOf(item);
    if (sensor < 0) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (quantity >= 0)
        model_->setQuantityChecked(static_cast<std::size_t>(sensor), static_cast<std::size_t>(quantity), checked);
    else model_->setSensorChecked(static_cast<std::size_t>(sensor), checked);
    // The tree shows the model's checks again: a sensor is checked exactly when a quantity is.
    const QSignalBlocker block(tv_template);
    // Read after the change, since one tick can alter other rows. Without the blocker each
    // setCheckState below would emit itemChanged and enter this method again.
    const auto& node = model_->tree()[static_cast<std::size_t>(sensor)];
    QTreeWidgetItem* top = tv_template->topLevelItem(sensor);
    top->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
    for (std::size_t i = 0; i < node.quantities.size(); ++i)
        top->child(static_cast<int>(i))->setCheckState(0, node.quantities[i].checked ? Qt::Checked : Qt::Unchecked);
}

void Tform_template::showNodeInfo() {
    const auto [sensor, quantity] = indexesOf(tv_template->currentItem());
    if (sensor < 0) return;
    // A quantity of -1 asks the model for the sensor itself. With no current row the memo keeps
    // its earlier text.
    memo_info->setPlainText(q(model_->nodeJSON(static_cast<std::size_t>(sensor), quantity)).replace("\r\n", "\n"));
}

// Returns true just when the template was saved and the dialog has ended with kOk; closeQuery
// depends on that. The name and description live outside the loop, so after a refused name the
// user finds the earlier entries again.
bool Tform_template::btn_saveClick() {
    std::string name = model_->importTemplate().name, description = model_->importTemplate().description;
    for (;;) {
        const int sync = model_->syncIndex();
        // The index test comes first because -1, cast to size_t, would index far outside the list.
        if (sync < 0 || !model_->syncItems()[static_cast<std::size_t>(sync)].quantity->displayData) {
            ui().showError("Make sure you include the spectrum field in your selection.");
            return false;
        }
        if (!askNameAndDescription(name, description)) return false;
        TemplateEditorModel::SaveResult result;
        try {
            result = model_->save(name, description, cb_useRegEx->isChecked(), [](const std::string& fileName) {
                return ui().confirmYesNo("The template " + fileName +
                                         " already exists. Do you want to overwrite the existing file?");
            });
        } catch (const std::exception& e) {
            // The old file stays whole; the window stays open with the reason.
            ui().showError(e.what());
            return false;
        }
        switch (result) {
            case TemplateEditorModel::SaveResult::InvalidName:
                ui().showWarning("Please enter a valid template name");
                // Continues the for loop, not the switch, so the checks and the name question run
                // again.
                continue;
            case TemplateEditorModel::SaveResult::Saved: done(kOk); return true;
            default: return false;
        }
    }
}

// Tells whether the window may close. After a Yes the save decides: if it fails or is cancelled,
// the window stays open with the changes.
bool Tform_template::closeQuery() {
    if (!model_->changed()) return true;
    const auto answer = ui().confirmYesNoCancel("Save changes made to the template?");
    if (answer == YesNoCancel::Cancel) return false;
    if (answer == YesNoCancel::Yes) return btn_saveClick();
    return true;
}

void Tform_template::reject() {
    if (!isVisible()) return;
    // A Yes in closeQuery has already ended the dialog with kOk. The second visibility test keeps
    // done(kCancel) from replacing that result.
    if (closeQuery() && isVisible()) done(kCancel);
}

void Tform_template::closeEvent(QCloseEvent* event) {
    // Ignored so that Qt does not close the window itself; reject() asks first and closes it
    // through done().
    event->ignore();
    reject();
}

}  // namespace velkor
