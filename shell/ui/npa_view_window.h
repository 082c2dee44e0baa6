#pragma once
// TForm_NPAview, "NPA viewer": a light view of one table. The grid holds only the rows that fit
// the window; the scroll bar beside it chooses the first table row shown, so a table of any
// length is browsed without a grid row per record. Tagged rows are framed in column 0.

#include "core/grid/data_grid.h"
#include "forms/ui/base_form.h"

class QScrollBar;
class QTableWidget;

namespace velkor {

class TForm_NPAview : public TBaseForm {
public:
    static constexpr int kRowHeight = 22;

    explicit TForm_NPAview(TSettings& settings, QWidget* parent = nullptr);

    // Binds the table (borrowed) under the title; the rows are filled at the next scroll or resize.
    void setNPA(const TNPA* npa, const std::string& title);
    const TNPA* npa() const { return _NPA; }
    // The first table row shown.
    int position() const;

    void vBar1Scroll(int position);

    QTableWidget* Grid1 = nullptr;
    QScrollBar* vBar1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showRows(int position);

    const TNPA* _NPA = nullptr;
};

}  // namespace velkor
