/*
 * Four buttons that move a dataset to its first, previous, next or last record. A click goes to
 * BtnClick, which moves the dataset behind the data source and then tells OnClick. Signals from
 * the source lead back to UpdateButtons, which enables the buttons that still have somewhere to
 * go. FButtons follows the order of kOrder, and Slot translates between the two.
 */
#include "ZentixControls/TZNavegador.h"
#include <vcl/Dispatch.h>
#include <QHBoxLayout>
#include <QPainter>
#include <QPolygon>

namespace {

constexpr TZNavigateBtn kOrder[4] = {nbFirst, nbPrior, nbNext, nbLast};

// Triangles pointing the way of the move, with a bar for the ends.
QPixmap Glyph(TZNavigateBtn button, bool enabled)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = enabled ? QColor(0, 0, 128) : QColor(160, 160, 160);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const bool forward = button == nbNext || button == nbLast;
    const bool end = button == nbFirst || button == nbLast;
    // Triangle 5 wide, 9 high, centred; the bar sits on the side the move ends at.
    const int tip = forward ? 10 : 5;
    const int base = forward ? 6 : 9;
    // Forward triangles run from x 6 to the tip at 10, with the bar on 11 and 12; backward ones
    // from 9 to the tip at 5, with the bar on 3 and 4.
    p.drawPolygon(QPolygon({QPoint(base, 3), QPoint(tip, 7), QPoint(base, 11)}));
    if (end)
        p.fillRect(QRect(forward ? 11 : 3, 3, 2, 9), ink);
    return pixmap;
}

} // namespace

TZNavegador::TZNavegador(QWidget* parent, const QString& name) : QWidget(parent)
{
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const char* names[4] = {"First", "Prior", "Next", "Last"};
    const char* hints[4] = {"Primer registro", "Registro anterior", "Registro siguiente", "Último registro"};
    // names, hints and kOrder are read with the same index, so a change of order must be made in
    // all three.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setToolTip(QString::fromUtf8(hints[i]));
        QIcon icon(Glyph(kOrder[i], true));
        icon.addPixmap(Glyph(kOrder[i], false), QIcon::Disabled);
        b->setIcon(icon);
        // A click leaves the keyboard focus in the control that had it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const TZNavigateBtn which = kOrder[i];
        connect(b, &QToolButton::clicked, this, [this, which] { Dispatch(this, [&] { BtnClick(which); }); });
        layout->addWidget(b);
        FButtons[i] = b;
    }
    UpdateButtons();
}

int TZNavegador::Slot(TZNavigateBtn button)
{
    for (int i = 0; i < 4; ++i)
        if (kOrder[i] == button)
            return i;
    // A value that is not in kOrder falls back to the slot of the first button, which keeps the
    // index into FButtons valid.
    return 0;
}

QToolButton* TZNavegador::Button(TZNavigateBtn button) const
{
    return FButtons[Slot(button)];
}

void TZNavegador::SetDataSource(TDataSource* source)
{
    // Without this the previous source would go on refreshing the buttons after another one is
    // bound.
    for (const auto& link : FLinks)
        disconnect(link);
    FLinks.clear();
    FDataSource = source;
    if (source) {
        FLinks << connect(source, &TDataSource::activeChanged, this, &TZNavegador::UpdateButtons);
        FLinks << connect(source, &TDataSource::layoutChanged, this, &TZNavegador::UpdateButtons);
        FLinks << connect(source, &TDataSource::dataChanged, this, &TZNavegador::UpdateButtons);
        FLinks << connect(source, &TDataSource::currentChanged, this, &TZNavegador::UpdateButtons);
        // Queued, so the refresh runs from the event loop and not in the middle of the source's
        // destructor.
        FLinks << connect(source, &QObject::destroyed, this, &TZNavegador::UpdateButtons, Qt::QueuedConnection);
    }
    UpdateButtons();
}

void TZNavegador::SetVisibleButtons(TZButtonSet buttons)
{
    FVisible = buttons;
    // Each button value serves as a bit of the set, so a set of nbFirst | nbLast hides the two
    // middle buttons.
    for (int i = 0; i < 4; ++i)
        FButtons[i]->setVisible((FVisible & kOrder[i]) != 0);
}

void TZNavegador::SetFlat(bool value)
{
    FFlat = value;
    for (QToolButton* b : FButtons)
        b->setAutoRaise(value);
}

void TZNavegador::BtnClick(TZNavigateBtn button)
{
    TDataSet* ds = FDataSource ? FDataSource->DataSet() : nullptr;
    // With no open dataset the click ends here and OnClick does not fire; otherwise OnClick runs
    // after the move and sees the new position.
    if (!ds || !ds->Active())
        return;
    switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    }
    if (OnClick)
        OnClick(this, button);
}

void TZNavegador::UpdateButtons()
{
    TDataSet* ds = FDataSource && FDataSource->Enabled() ? FDataSource->DataSet() : nullptr;
    const bool usable = ds && ds->Active() && !ds->IsEmpty();
    // The position, not Bof/Eof: a row reached by SetRecNo clears both flags, yet the first row
    // has nothing before it.
    const int recNo = usable ? ds->RecNo() : 0;
    const int count = usable ? ds->RecordCount() : 0;
    // On row 1 of 3 only next and last are enabled, on row 3 only first and prior. A single row
    // disables all four, as does an unusable dataset, where both numbers are 0.
    const bool back = usable && recNo > 1;
    const bool ahead = usable && recNo < count;
    Button(nbFirst)->setEnabled(back);
    Button(nbPrior)->setEnabled(back);
    Button(nbNext)->setEnabled(ahead);
    Button(nbLast)->setEnabled(ahead);
}
