/*
 * Shows texts in a drop-down list and keeps their codes in a parallel list, Codigos, where text
 * and code share an index. AddItem, SetItems and Clear change both lists together. The TZxCmbItems
 * methods work on the owner's texts alone, so a caller who edits through them keeps Codigos in
 * step itself.
 */
#include "ZentixControls/TZxCmbCodigo.h"
#include <vcl/Dispatch.h>
#include <vcl/Exceptions.h>

int TZxCmbItems::Count() const { return FOwner->count(); }

int TZxCmbItems::Add(const QString& text)
{
    FOwner->KeepSelection([&] { FOwner->addItem(text); });
    return FOwner->count() - 1;
}

void TZxCmbItems::Insert(int index, const QString& text)
{
    FOwner->KeepSelection([&] { FOwner->insertItem(index, text); });
}
void TZxCmbItems::Delete(int index) { FOwner->removeItem(index); }
void TZxCmbItems::Clear() { FOwner->clear(); }

QString TZxCmbItems::Strings(int index) const
{
    // itemText gives an empty string for a bad index, which would pass for a blank entry.
    if (index < 0 || index >= FOwner->count())
        throw Exception(QStringLiteral("Índice de lista fuera de rango (%1)...").arg(index));
    return FOwner->itemText(index);
}

int TZxCmbItems::IndexOf(const QString& text) const
{
    // Whole texts are compared without regard to case, and the first of several equal ones wins.
    for (int i = 0; i < FOwner->count(); ++i)
        if (FOwner->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TZxCmbItems::Lines() const
{
    QStringList lines;
    for (int i = 0; i < FOwner->count(); ++i)
        lines << FOwner->itemText(i);
    return lines;
}

TZxCmbCodigo::TZxCmbCodigo(QWidget* parent, const QString& name) : QComboBox(parent)
{
    setObjectName(name);
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // activated is the user's choice only; currentIndexChanged also follows the program.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (OnClick)
            Dispatch(this, [this] { OnClick(this); });
    });
}

void TZxCmbCodigo::Clear()
{
    clear();
    Codigos.Clear();
}

void TZxCmbCodigo::AddItem(const QString& text, const QString& codigo)
{
    KeepSelection([&] { addItem(text); });
    Codigos.Add(codigo);
}

void TZxCmbCodigo::SetItems(const QStringList& texts, const QStringList& codigos)
{
    // Checked before anything changes, so a refused call leaves the old list whole.
    if (texts.size() != codigos.size())
        throw Exception(QStringLiteral("La lista tiene %1 elementos y %2 códigos...").arg(texts.size()).arg(codigos.size()));
    // Refilling moves the current index; with signals on, listeners would run while Codigos still
    // holds the old codes.
    const QSignalBlocker quiet(this);
    clear();
    addItems(texts);
    // Filling an empty combo selects its first entry; this leaves nothing selected.
    setCurrentIndex(-1);
    Codigos.Clear();
    for (const QString& codigo : codigos)
        Codigos.Add(codigo);
}

void TZxCmbCodigo::SetItemIndex(int index)
{
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

QString TZxCmbCodigo::Codigo() const
{
    const int index = currentIndex();
    // The second bound covers a text without a code: with 5 texts and 3 codes, index 4 gives an
    // empty string.
    return index >= 0 && index < Codigos.Count() ? Codigos[index] : QString();
}
