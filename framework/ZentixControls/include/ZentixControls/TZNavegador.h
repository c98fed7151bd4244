#pragma once
// The record navigator: first, prior, next and last, each enabled only where the dataset's
// position allows the move.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/Classes.h>
#include <vcl/DB.h>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <array>

enum TZNavigateBtn : unsigned {
    nbFirst = 1u << 0,
    nbPrior = 1u << 1,
    nbNext = 1u << 2,
    nbLast = 1u << 3,
};
using TZButtonSet = unsigned;

class ZENTIXCONTROLS_EXPORT TZNavegador : public QWidget {
    Q_OBJECT
public:
    TZNavegador(QWidget* parent, const QString& name);

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* source);

    TZButtonSet VisibleButtons() const { return FVisible; }
    void SetVisibleButtons(TZButtonSet buttons);
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);

    // The button of one move (objectName "First", "Prior", "Next" or "Last").
    QToolButton* Button(TZNavigateBtn button) const;
    // Runs a move as a click on its button does.
    void BtnClick(TZNavigateBtn button);

    int Tag = 0;
    // After the move, with the button pressed.
    std::function<void(QObject* Sender, TZNavigateBtn Button)> OnClick;

private:
    ZENTIXCONTROLS_NO_EXPORT void UpdateButtons();
    ZENTIXCONTROLS_NO_EXPORT static int Slot(TZNavigateBtn button);

    QPointer<TDataSource> FDataSource;
    QList<QMetaObject::Connection> FLinks;
    std::array<QToolButton*, 4> FButtons{};
    TZButtonSet FVisible = nbFirst | nbPrior | nbNext | nbLast;
    bool FFlat = false;
};
