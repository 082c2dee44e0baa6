#pragma once
// The about box; it also knows the program's version text used in window captions.

#include <string>

#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

class QLabel;

namespace velkor {

class IAbout : public IModalWindow {
public:
    virtual std::string getVersionString() = 0;
};

// TForm_About: a picture (a click on it closes the box), the program's name with its version and
// a line on what it is.
class TForm_About : public TBaseForm, public IAbout {
public:
    // The program's file version: the version of the build.
    static std::string fileVersion();

    explicit TForm_About(TSettings& settings, QWidget* parent = nullptr, std::string version = fileVersion());

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    std::string getVersionString() override { return version_; }

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string version_;
};

}  // namespace velkor
