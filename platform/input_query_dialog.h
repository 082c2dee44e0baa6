#pragma once
// The one-line text input dialog: a word-wrapped prompt, an edit of at most 255 characters and
// OK / Cancel, laid out in dialog units of its font and centred on its owner.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

class InputQueryDialog : public QDialog {
public:
    InputQueryDialog(const QString& caption, const QString& prompt, const QString& value, QWidget* owner);

    QLabel& promptLabel() const { return *prompt_; }
    QLineEdit& edit() const { return *edit_; }
    QPushButton& okButton() const { return *ok_; }
    QPushButton& cancelButton() const { return *cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void layOut();

    QLabel* prompt_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Shows the dialog modally; on OK value becomes the edit's text and the result is true,
// otherwise value stays as it was.
bool inputDialog(QWidget* owner, const std::string& caption, const std::string& prompt, std::string& value);

}  // namespace velkor
