#pragma once
// TForm_ImportSG2, "VELKOR - import Seg-2 files": reads a SEG-2 file's descriptor blocks and
// shows their text strings, the file's and each trace's, in one information box. Nothing of the
// file becomes a project yet, so the dialog hands out none. The file is read on a worker thread;
// Cancel during the read stops it and closes; a refused file is shown and the dialog stays open.

#include "import/seg2_file.h"
#include "import/ui/single_file_import_form.h"

namespace velkor {

class WindowJob;

class TForm_ImportSG2 : public TSingleFileImportForm {
public:
    explicit TForm_ImportSG2(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportSG2() override;

    bool isImporting() const;
    // An OK result starts the read instead of closing; while it runs, any other result stops it.
    void done(int modalResult) override;

private:
    void startRead(const std::string& inputFile);
    void readFinished(const std::string& inputFile, Seg2File read);

    bool stopRequested_ = false;
    WindowJob* job_;
};

}  // namespace velkor
