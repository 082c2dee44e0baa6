#pragma once
// Tform_main: the parser dialog. The user picks a folder of kDAQ files, a template and the
// outputs, starts the parse and watches it; the templates of the store are managed on a page of
// their own. The work runs in a TParserDialogSession on the engine's worker threads; this window
// only reads its controls and shows what the session reports, on its own thread.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/norrik_settings.h"
#include "parser/parser_dialog_session.h"
#include "parser/ui/qt_settings_owner.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace velkor {

class Tform_main : public QDialog {
public:
    explicit Tform_main(QWidget* owner = nullptr);
    ~Tform_main() override;

    // Components, named as the form names them.
    QStackedWidget* pc_main;
    QWidget *ts_input, *ts_options, *ts_templates, *ts_progress, *ts_about;
    QPushButton *btn_parse, *btn_close, *btn_back, *btn_about;
    QPushButton *btn_add, *btn_manageTemplates, *btn_preferences;
    QPushButton *btn_newTemplate, *btn_importTemplate, *btn_exportTemplate, *btn_editTemplate, *btn_deleteTemplate;
    QLabel *label_selectedFolder, *label_preferences, *label_templateTitle, *label_templateDesc, *label_parseProgress;
    QCheckBox *cb_outputGSF, *cb_outputCSV, *cb_outputNGP;
    QCheckBox *cb_skipPaused, *cb_ignoreErrors, *cb_roundCSVSpectrumChannels;
    QRadioButton *rb_templateCache, *rb_templateAuto;
    QComboBox *cb_template, *cb_delimiter, *cb_csvSpectrumLength;
    QListWidget* lb_templates;
    QWidget* panel_templateDetails;
    QTreeWidget* tv_templateDetails;
    QPlainTextEdit *memo_progress, *memo_about;
    QProgressBar* pb_parser;
    QObject* fd_input;  // the folder dialog's remembered directory

    TParserDialogSession& session() { return *kdaqParser_; }
    // The last GSF export of this dialog that completed; empty when none did.
    const std::string& lastGsfExport() const { return kdaqParser_->lastGsfExport(); }
    // The version shown in the caption: the library's version less its last dotted part.
    static std::string shortVersion();

    // Where several template files are chosen for import (tests replace it).
    std::function<std::vector<std::string>()> chooseTemplateFiles;

    void btn_addClick();
    void btn_parseClick();
    void btn_backClick();
    void btn_aboutClick();
    void btn_manageTemplatesClick();
    void btn_newTemplateClick();
    void btn_editTemplateClick();
    void btn_deleteTemplateClick();
    void btn_importTemplateClick();
    void btn_exportTemplateClick();
    void showTemplateDetails();
    void updateControls();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* buildInputPage();
    QWidget* buildOptionsPage();
    QWidget* buildTemplatesPage();
    QWidget* buildProgressPage();
    QWidget* buildAboutPage();
    QWidget* buildButtonPanel();
    void connectHandlers();
    void showPage(QWidget* page);
    void addLine(const std::string& text);
    TParserDialogOptions options() const;
    std::vector<bool> checkedOutputs() const;
    bool selectOutputFiles();
    void loadTemplateList();
    void refreshTemplateList();
    void selectListedTemplate();
    void selectListItem(const QString& text);
    void editTemplate(bool create, const std::string& file);

    std::vector<QCheckBox*> outputBoxes_;  // in the order of parserOutputKinds(), null where none
    QtSettingsOwner settingsOwner_{this};
    std::unique_ptr<TNorrikSettings> settings_;
    // Last: destroyed first, so its workers have stopped before the controls go.
    std::unique_ptr<TParserDialogSession> kdaqParser_;
};

}  // namespace velkor
