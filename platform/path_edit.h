#pragma once
// PathEdit: a line edit with a browse button beside it, for a file name or a folder. The button
// asks through the user-dialog seam (ui()), so tests answer it with a ScriptedUiServices.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;
class QToolButton;

namespace velkor {

class PathEdit : public QWidget {
public:
    enum class Kind { OpenFile, Folder };

    explicit PathEdit(Kind kind, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* browseButton() const { return button_; }

    // The dialog's title; for files also its filter ("NSS files (*.nss)|*.nss") and the extension
    // a typed name without one gets.
    void setDialogTitle(const std::string& title) { title_ = title; }
    void setFilter(const std::string& filter) { filter_ = filter; }
    void setDefaultExt(const std::string& ext) { defaultExt_ = ext; }

    // Called after the user typed a change or picked a path.
    void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    // Called when the browse dialog closed: the path chosen (the old text when none) and whether
    // one was chosen.
    void setOnDialogClosed(std::function<void(const QString& path, bool accepted)> closed) {
        dialogClosed_ = std::move(closed);
    }

    // What the browse button does.
    void browse();

private:
    Kind kind_;
    QLineEdit* edit_;
    QToolButton* button_;
    std::string title_, filter_, defaultExt_;
    std::function<void()> changed_;
    std::function<void(const QString&, bool)> dialogClosed_;
};

}  // namespace velkor
