#pragma once
// The window's login to the database: asks for the password the server wants, showing where it
// goes, and why it is asked again after a refusal.
#include <vcl/AppServer.h>
#include <QDialog>

class QLabel;
class QLineEdit;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(const TLoginRequest& request, QWidget* parent);

    // The typed password; the box is emptied, so the dialog holds no copy of it afterwards.
    QString TakePassword();

private:
    QLineEdit* FPassword;
};

// The window's password prompt (TPasswordPrompt): the dialog over the window the user works in.
// False when the user cancels. The process is kept out of dumps from the moment it asks.
bool AskDatabasePassword(const TLoginRequest& request, QString& password);
