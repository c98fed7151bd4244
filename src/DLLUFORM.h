#pragma once
// The lookup dialog: a generic pick list over a provider statement.
#include <vcl/Classes.h>
#include <vcl/Forms.h>

class TCaptura : public TForm {
    Q_OBJECT
public:
    explicit TCaptura(QObject* owner);
    ~TCaptura() override;

private:
    TStringList* FVariables = nullptr;
    TStringList* FValores = nullptr;
};
