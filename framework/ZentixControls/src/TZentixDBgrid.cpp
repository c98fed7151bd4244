#include "ZentixControls/TZentixDBgrid.h"
#include <vcl/Application.h>
#include <vcl/Dispatch.h>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

namespace {

const QColor kLineColor{192, 192, 192};
// Rows read to size a column: about a page.
constexpr int kWidthSampleRows = 40;
// The delegate's margins around a cell's text, and the line after it.
constexpr int kTextLeft = 2;
constexpr int kTextRight = 3;
constexpr int kCellPadding = kTextLeft + kTextRight + 1;

QRect TextRect(const QRect& cell)
{
    return cell.adjusted(kTextLeft, 0, -kTextRight, 0);
}

// The digit that takes the most room in the font: a column sized with it in every place holds
// any digits of the same count.
QChar WidestDigit(const QFontMetrics& metrics)
{
    QChar widest = QLatin1Char('0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    return widest;
}

QString WithEveryDigitAs(QString text, QChar digit)
{
    for (QChar& c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = digit;
    return text;
}

// Paints the cells itself: a flat fill in the row or focus colour, the text and the lines the
// options ask for. The style's own item drawing would put its selection look over the stripes.
class TZGridDelegate : public QStyledItemDelegate {
public:
    explicit TZGridDelegate(TZentixDBgrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect rect = option.rect;
        const QColor fill = FGrid->CellColor(index);
        painter->fillRect(rect, fill);
        const QString text = FGrid->ShownText(index);
        if (!text.isEmpty()) {
            // The focused cell keeps white or black ink, a negative amount too: red on the focus
            // colour reads poorly, and the sign the elision keeps still tells it.
            const bool focused = index == FGrid->currentIndex();
            const QVariant own = index.data(Qt::ForegroundRole);
            const QColor ink = focused ? (fill.lightness() < 128 ? Qt::white : Qt::black)
                : own.isValid()        ? own.value<QColor>()
                                       : option.palette.color(QPalette::Text);
            painter->setPen(ink);
            painter->setFont(option.font);
            const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
            painter->drawText(TextRect(rect), int(align | Qt::TextSingleLine), text);
        }
        painter->setPen(kLineColor);
        if (FGrid->HasOption(dgColLines))
            painter->drawLine(rect.topRight(), rect.bottomRight());
        if (FGrid->HasOption(dgRowLines))
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        FEditor = editor;
        return editor;
    }

    QWidget* OpenEditor() const { return FEditor; }

private:
    TZentixDBgrid* FGrid;
    mutable QPointer<QWidget> FEditor;
};

} // namespace

TZentixDBgrid::TZentixDBgrid(QWidget* parent, const QString& name) : QTableView(parent), FModel(new TZentixDBgridModel(this))
{
    setObjectName(name);
    setModel(FModel);
    setItemDelegate(new TZGridDelegate(this));
    setShowGrid(false); // the delegate draws column and row lines separately
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView* rows = verticalHeader();
    // Fixed heights: with a million rows the header must never measure them.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(qMax(16, fontMetrics().height() + 4));
    rows->setMinimumSectionSize(8);
    rows->setFixedWidth(14);
    rows->setDefaultAlignment(Qt::AlignCenter);

    QHeaderView* titles = horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    // The rows show in the dataset's order until a title is clicked.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    connect(titles, &QHeaderView::sectionClicked, this, [this](int column) {
        if (HasOption(dgTitleClick) && OnTitleClick)
            Dispatch(this, [&] { OnTitleClick(this, column); });
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        if (OnDblClick)
            Dispatch(this, [this] { OnDblClick(this); });
    });
    connect(FModel, &QAbstractItemModel::modelReset, this, &TZentixDBgrid::ModelReset);

    SetColor(FColor);
    SetOptions(FOptions);
}

void TZentixDBgrid::SetDataSource(TDataSource* source)
{
    if (TDataSource* old = FModel->DataSource())
        disconnect(old, nullptr, this, nullptr);
    // The model hears of the source first, so a reset is done before the grid follows the row.
    FModel->SetDataSource(source);
    if (source)
        connect(source, &TDataSource::currentChanged, this, &TZentixDBgrid::FollowDataSet);
    ModelReset();
}

void TZentixDBgrid::AddColumn(const QString& fieldName, int width, const QString& title)
{
    auto columns = FModel->Columns();
    columns.push_back(TZGridColumn{fieldName, width, title});
    FModel->SetColumns(std::move(columns));
}

void TZentixDBgrid::SetColumns(std::vector<TZGridColumn> columns)
{
    FModel->SetColumns(std::move(columns));
}

void TZentixDBgrid::ClearColumns()
{
    FModel->SetColumns({});
}

int TZentixDBgrid::FieldWidth(const TField* field) const
{
    // Display widths count characters the width of a digit, as the classic grid measures them.
    const int chars = field ? field->DisplayWidth() : 10;
    return chars * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 4;
}

QString TZentixDBgrid::ShownText(const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    return fontMetrics().elidedText(text, Qt::ElideRight, TextRect(visualRect(index)).width());
}

void TZentixDBgrid::SetColorFilaA(const QColor& color)
{
    FColorFilaA = color;
    FModel->SetRowColors(FColorFilaA, FColorFilaB);
}

void TZentixDBgrid::SetColorFilaB(const QColor& color)
{
    FColorFilaB = color;
    FModel->SetRowColors(FColorFilaA, FColorFilaB);
}

void TZentixDBgrid::SetColorFoco(const QColor& color)
{
    FColorFoco = color;
    viewport()->update();
}

void TZentixDBgrid::SetColor(const QColor& color)
{
    FColor = color;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
}

QFont TZentixDBgrid::TitleFont() const
{
    return horizontalHeader()->font();
}

void TZentixDBgrid::SetTitleFont(const QFont& font, const QColor& color)
{
    QHeaderView* titles = horizontalHeader();
    titles->setFont(font);
    QPalette pal = titles->palette();
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::WindowText, color);
    titles->setPalette(pal);
}

void TZentixDBgrid::SetOptions(TZGridOptions options)
{
    FOptions = options;
    const bool editing = HasOption(dgEditing);
    FModel->SetEditing(editing);
    EditTriggers triggers = NoEditTriggers;
    if (editing) {
        triggers = DoubleClicked | EditKeyPressed | AnyKeyPressed;
        if (HasOption(dgAlwaysShowEditor))
            triggers |= CurrentChanged | SelectedClicked;
    }
    setEditTriggers(triggers);
    horizontalHeader()->setVisible(HasOption(dgTitles));
    verticalHeader()->setVisible(HasOption(dgIndicator));
    horizontalHeader()->setSectionResizeMode(HasOption(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setTabKeyNavigation(HasOption(dgTabs));
    horizontalHeader()->setSectionsClickable(HasOption(dgTitleClick) || HasOption(dgTitleSort));
    if (!HasOption(dgTitleSort))
        FModel->sort(-1);
    setSortingEnabled(HasOption(dgTitleSort));
    horizontalHeader()->setAttribute(Qt::WA_Hover, HasOption(dgTitleHotTrack));
    horizontalHeader()->viewport()->setAttribute(Qt::WA_Hover, HasOption(dgTitleHotTrack));
    viewport()->update();
}

QColor TZentixDBgrid::CellColor(const QModelIndex& index) const
{
    if (index.isValid() && index == currentIndex())
        return FColorFoco;
    return FModel->data(index, Qt::BackgroundRole).value<QColor>();
}

void TZentixDBgrid::ModelReset()
{
    // New rows come in the dataset's order: no title shows a sort.
    if (FModel->SortColumn() < 0 && horizontalHeader()->sortIndicatorSection() >= 0)
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ApplyColumnWidths();
    TDataSet* ds = FModel->DataSet();
    FollowDataSet(ds && ds->Active() ? ds->RecNo() - 1 : -1);
}

void TZentixDBgrid::ApplyColumnWidths()
{
    QHeaderView* titles = horizontalHeader();
    // Wide enough for the title (with room for the sort mark) and for the values. An amount cut
    // short reads as another, so numbers and dates fit their widest value over all the rows,
    // found in one pass over the values rather than by writing each; texts fit the first page of
    // rows, the rows further down are not read, there may be a million of them.
    const int sampled = std::min(FModel->rowCount(), kWidthSampleRows);
    const QFontMetrics cells = fontMetrics();
    const QChar digit = WidestDigit(cells);
    for (int c = 0; c < FModel->columnCount(); ++c) {
        const int defined = FModel->DefinedWidth(c);
        int width = defined > 0 ? defined : FieldWidth(FModel->FieldAt(c));
        if (HasOption(dgTitles))
            width = std::max(width, titles->sectionSizeHint(c));
        if (const std::optional<QString> widest = FModel->WidestText(c)) {
            if (!widest->isEmpty())
                width = std::max(width, cells.horizontalAdvance(WithEveryDigitAs(*widest, digit)) + kCellPadding);
        } else {
            for (int r = 0; r < sampled; ++r)
                width = std::max(width, cells.horizontalAdvance(FModel->index(r, c).data().toString()) + kCellPadding);
        }
        titles->resizeSection(c, width);
    }
}

void TZentixDBgrid::FollowDataSet(int dataSetRow)
{
    const int row = FModel->ViewRow(dataSetRow);
    if (row < 0 || row >= FModel->rowCount() || FModel->columnCount() == 0) {
        FModel->SetCurrentRow(-1);
        return;
    }
    FModel->SetCurrentRow(row);
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    // The program moved the dataset under an open editor: what was typed belonged to the old row.
    if (state() == EditingState) {
        if (QWidget* editor = static_cast<TZGridDelegate*>(itemDelegate())->OpenEditor())
            closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    const int column = current.isValid() ? current.column() : 0;
    const QModelIndex target = FModel->index(row, column);
    FFollowing = true;
    setCurrentIndex(target);
    FFollowing = false;
    scrollTo(target);
}

void TZentixDBgrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (FFollowing || !current.isValid())
        return;
    TDataSet* ds = FModel->DataSet();
    if (!ds || !ds->Active())
        return;
    const int row = FModel->DataSetRow(current.row());
    const bool pendingRow = ds->State() == TDataSetState::dsInsert && row == ds->RecordCount();
    if (!pendingRow && ds->RecNo() != row + 1)
        Dispatch(this, [&] { ds->SetRecNo(row + 1); });
    // The dataset may have refused to leave its row (a pending row failed to post), or posting
    // may have reset the model: the grid shows where the dataset really is.
    if (ds->Active())
        FollowDataSet(ds->RecNo() - 1);
}

void TZentixDBgrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier) && HasOption(dgEditing)
        && state() != EditingState) {
        Dispatch(this, [this] { DeleteCurrent(); });
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TZentixDBgrid::keyboardSearch(const QString& search)
{
    // Typing over a grid that is only read changes nothing: not the cell, not the current row.
    if (HasOption(dgEditing))
        QTableView::keyboardSearch(search);
}

void TZentixDBgrid::DeleteCurrent()
{
    TDataSet* ds = FModel->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    if (HasOption(dgConfirmDelete)
        && Application->MessageBox(QStringLiteral("¿Borrar el registro?"), QStringLiteral("Confirmar"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    ds->Delete();
}

void TZentixDBgrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    update(); // the frame shows the focus
}

bool TZentixDBgrid::event(QEvent* event)
{
    const bool handled = QTableView::event(event);
    // An empty grid has no current cell to show the focus on: its frame shows it instead.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(QPen(FColorFoco, 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return handled;
}

void TZentixDBgrid::focusOutEvent(QFocusEvent* event)
{
    update();
    QTableView::focusOutEvent(event);
    if (!HasOption(dgCancelOnExit) || event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // Focus moving into the grid's own editor is not leaving the grid.
    if (QWidget* now = QApplication::focusWidget(); now && isAncestorOf(now))
        return;
    TDataSet* ds = FModel->DataSet();
    if (!ds || ds->State() != TDataSetState::dsInsert)
        return;
    // Only a row nobody filled in goes: one with values is the user's work.
    for (TField* field : ds->Fields())
        if (!field->IsNull())
            return;
    Dispatch(this, [ds] { ds->Cancel(); });
}
