#pragma once
// A pick list whose entries carry a code: the user sees the texts in Items, the program reads
// the code at the chosen position from the parallel list Codigos.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/Classes.h>
#include <QComboBox>

class TZxCmbCodigo;

// The shown texts, as a string list that writes through to the combo box.
class ZENTIXCONTROLS_EXPORT TZxCmbItems {
public:
    explicit TZxCmbItems(TZxCmbCodigo* owner) : FOwner(owner) {}
    int Count() const;
    int Add(const QString& text);
    ZENTIXCONTROLS_NO_EXPORT void Insert(int index, const QString& text);
    ZENTIXCONTROLS_NO_EXPORT void Delete(int index);
    ZENTIXCONTROLS_NO_EXPORT void Clear();
    ZENTIXCONTROLS_NO_EXPORT QString Strings(int index) const;
    QString operator[](int index) const { return Strings(index); }
    ZENTIXCONTROLS_NO_EXPORT int IndexOf(const QString& text) const; // without regard to case, -1 when absent
    QStringList Lines() const;

private:
    TZxCmbCodigo* FOwner;
};

class ZENTIXCONTROLS_EXPORT TZxCmbCodigo : public QComboBox {
    Q_OBJECT
public:
    TZxCmbCodigo(QWidget* parent, const QString& name);

    TZxCmbItems& Items() { return FItems; }
    const TZxCmbItems& Items() const { return FItems; }
    // One code per item, in the same order.
    TStringList Codigos;

    // Empties the items and the codes.
    void Clear();
    // Appends one entry with its code.
    void AddItem(const QString& text, const QString& codigo);
    // Replaces items and codes at once; both lists must have the same length. No entry is
    // selected afterwards.
    void SetItems(const QStringList& texts, const QStringList& codigos);

    int ItemIndex() const { return currentIndex(); }
    // -1 clears the selection; an index outside the items clears it too.
    void SetItemIndex(int index);
    // The code at the selected index; empty with no selection or no code there.
    QString Codigo() const;

    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int rows) { setMaxVisibleItems(rows > 0 ? rows : 8); }

    QString Text() const { return currentText(); }
    int Tag = 0;
    // The user chose an entry (from the list or with the keyboard), after ItemIndex changed;
    // setting ItemIndex in code fires nothing.
    TNotifyEvent OnClick;

private:
    friend class TZxCmbItems;
    // Adding to an empty list selects nothing, as a pick list of the class library does;
    // QComboBox would select the first entry.
    template <class Change>
    void KeepSelection(Change&& change)
    {
        const int before = currentIndex();
        const QSignalBlocker quiet(this);
        change();
        if (before < 0)
            setCurrentIndex(-1);
    }

    TZxCmbItems FItems{this};
};
