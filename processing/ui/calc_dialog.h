#pragma once
// The grid calculator: applies a value to every selected cell of the grid it is given (replace,
// add, subtract, multiply, divide); it never touches the table behind the grid.

#include "platform/modal_window.h"
#include "base/editable_grid.h"
#include "processing/grid_calculator.h"
#include "forms/ui/base_form.h"

class QAbstractButton;
class QDoubleSpinBox;

namespace velkor {

class ICalc : public IModalWindow {
public:
    virtual void SetData(IEditableGrid* grid) = 0;
};

// TForm_Calc, "Calculator": the buttons "R", "+", "-", "x" and "/" apply the value to the grid's
// selection and the window stays open for the next; "&Ok" and "&Cancel" end it, and the caller
// keeps or drops the changed cells after that result. A refused operation (a division by zero,
// a cell without a number) is shown in the error box and changes nothing.
class TForm_Calc : public TBaseForm, public ICalc {
public:
    explicit TForm_Calc(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // The grid whose selection the next operations change (borrowed; nullptr: none).
    void SetData(IEditableGrid* grid) override;
    // The operation of the sender's tag on the bound grid.
    void SpeedButton1Click(const QAbstractButton& sender);

    QDoubleSpinBox* Edit = nullptr;

private:
    IEditableGrid* _grid = nullptr;
};

}  // namespace velkor
