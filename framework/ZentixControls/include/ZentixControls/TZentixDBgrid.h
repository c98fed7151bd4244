#pragma once
// The striped data grid: rows painted alternately in two colours, the focused cell in a third,
// over a data source whose dataset may hold millions of rows (see TZentixDBgridModel).
#include "ZentixControls/ZentixControlsExport.h"
#include "ZentixControls/TZentixDBgridModel.h"
#include <vcl/Classes.h>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTableView>
#include <functional>

// The options of the classic data grid.
enum TZGridOption : unsigned {
    dgEditing = 1u << 0,          // cells can be edited; edits stay in the local dataset
    dgAlwaysShowEditor = 1u << 1, // the current cell opens its editor as soon as it is reached
    dgTitles = 1u << 2,
    dgIndicator = 1u << 3,        // a narrow column marking the current row
    dgColumnResize = 1u << 4,
    dgColLines = 1u << 5,
    dgRowLines = 1u << 6,
    dgTabs = 1u << 7,             // Tab moves between cells instead of leaving the grid
    dgConfirmDelete = 1u << 8,    // Ctrl+Del asks before deleting the current row
    dgCancelOnExit = 1u << 9,     // a row being appended is cancelled when the grid loses the focus
    dgTitleClick = 1u << 10,      // titles are buttons (OnTitleClick)
    dgTitleHotTrack = 1u << 11,   // the title under the mouse is highlighted
    dgTitleSort = 1u << 12,       // a title click sorts the shown rows by it, a second the other way
};
using TZGridOptions = unsigned;

inline constexpr TZGridOptions kZGridDefaultOptions =
    dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

class ZENTIXCONTROLS_EXPORT TZentixDBgrid : public QTableView {
    Q_OBJECT
public:
    TZentixDBgrid(QWidget* parent, const QString& name);

    TDataSource* DataSource() const { return FModel->DataSource(); }
    void SetDataSource(TDataSource* source);
    TZentixDBgridModel* Model() const { return FModel; }

    // Columns in order; with none defined every visible field is shown.
    const std::vector<TZGridColumn>& Columns() const { return FModel->Columns(); }
    // width -1: the field's own, from its display width and the grid's font; an empty title is
    // the field's display label.
    void AddColumn(const QString& fieldName, int width = -1, const QString& title = QString());
    void SetColumns(std::vector<TZGridColumn> columns);
    ZENTIXCONTROLS_NO_EXPORT void ClearColumns();
    // Width the grid gives a field whose column has no width of its own. At each reset a column
    // is widened further to its title and its values: a number or date column to the widest of
    // all its rows, a text column to its first page of rows.
    ZENTIXCONTROLS_NO_EXPORT int FieldWidth(const TField* field) const;
    // The text a cell paints: its value, cut on the right with "…" when the column is too narrow,
    // so an amount keeps its sign and first digits and never reads as another.
    QString ShownText(const QModelIndex& index) const;

    QColor ColorFilaA() const { return FColorFilaA; }
    void SetColorFilaA(const QColor& color);
    QColor ColorFilaB() const { return FColorFilaB; }
    void SetColorFilaB(const QColor& color);
    QColor ColorFoco() const { return FColorFoco; }
    void SetColorFoco(const QColor& color);
    // The area below and beside the rows.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    ZENTIXCONTROLS_NO_EXPORT QFont TitleFont() const;
    void SetTitleFont(const QFont& font, const QColor& color = QColor(0, 0, 0));

    TZGridOptions Options() const { return FOptions; }
    void SetOptions(TZGridOptions options);
    bool HasOption(TZGridOption option) const { return (FOptions & option) != 0; }

    // The colour a cell is painted in: the focus colour on the current cell, the row's otherwise.
    ZENTIXCONTROLS_NO_EXPORT QColor CellColor(const QModelIndex& index) const;

    int Tag = 0;
    TNotifyEvent OnDblClick;
    std::function<void(QObject* Sender, int Column)> OnTitleClick;

protected:
    ZENTIXCONTROLS_NO_EXPORT void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    ZENTIXCONTROLS_NO_EXPORT void keyPressEvent(QKeyEvent* event) override;
    ZENTIXCONTROLS_NO_EXPORT void keyboardSearch(const QString& search) override;
    ZENTIXCONTROLS_NO_EXPORT void focusInEvent(QFocusEvent* event) override;
    ZENTIXCONTROLS_NO_EXPORT void focusOutEvent(QFocusEvent* event) override;
    // Draws the frame, highlighted while the grid has the focus.
    ZENTIXCONTROLS_NO_EXPORT bool event(QEvent* event) override;

private:
    ZENTIXCONTROLS_NO_EXPORT void ModelReset();
    ZENTIXCONTROLS_NO_EXPORT void FollowDataSet(int dataSetRow);
    ZENTIXCONTROLS_NO_EXPORT void ApplyColumnWidths();
    ZENTIXCONTROLS_NO_EXPORT void DeleteCurrent();

    TZentixDBgridModel* FModel;
    QColor FColorFilaA{255, 255, 255};
    QColor FColorFilaB{255, 255, 225};
    QColor FColorFoco{0, 120, 215};
    QColor FColor{255, 255, 255};
    TZGridOptions FOptions = kZGridDefaultOptions;
    // Set while the grid moves its own current cell after the dataset, so it does not move the
    // dataset back.
    bool FFollowing = false;
};
