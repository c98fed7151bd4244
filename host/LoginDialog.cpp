#include "LoginDialog.h"
#include "HostPassword.h"
#include <vcl/Application.h>
#include <vcl/ScopeGuard.h>
#include <vcl/Secret.h>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The parent owns the box; the form layout only places it. Read-only with click focus still lets
// the user select and copy the text.
QLineEdit* Shown(const QString& name, const QString& text, QWidget* parent)
{
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::ClickFocus); // Tab goes straight to the password
    box->setCursorPosition(0);
    // Shown, not typed into: the window's colour tells it apart from the password box.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    box->setPalette(palette);
    return box;
}

} // namespace

LoginDialog::LoginDialog(const TLoginRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Conexión a la base de datos"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("El servidor de la base de datos pide la contraseña del usuario."), this);
    intro->setObjectName(QStringLiteral("LblIntro"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* refusal = new QLabel(request.Refusal, this);
    refusal->setObjectName(QStringLiteral("LblRechazo"));
    refusal->setWordWrap(true);
    refusal->setStyleSheet(QStringLiteral("color: #a00000;"));
    refusal->setVisible(!request.Refusal.isEmpty());
    layout->addWidget(refusal);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Servidor:"), Shown(QStringLiteral("EdtServidor"), request.Server, this));
    form->addRow(QStringLiteral("Base de datos:"), Shown(QStringLiteral("EdtBaseDatos"), request.Alias, this));
    form->addRow(QStringLiteral("Usuario:"), Shown(QStringLiteral("EdtUsuario"), request.User, this));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("EdtContrasena"));
    FPassword->setEchoMode(QLineEdit::Password);
    // No input method may keep or suggest what is typed here.
    FPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    form->addRow(QStringLiteral("Contraseña:"), FPassword);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Botones"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnAceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancelar"));
    // No server takes an empty password: the dialog says so and stays, rather than asking again
    // without a word after the server's refusal.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, refusal] {
        if (!FPassword->text().isEmpty()) {
            accept();
            return;
        }
        refusal->setText(QStringLiteral("Escriba la contraseña: el servidor no deja entrar sin ella."));
        refusal->setVisible(true);
        FPassword->setFocus();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(440);
    FPassword->setFocus();
}

// Reads the text before emptying the box, so a second call returns an empty string. Wiping the
// returned string is left to the caller.
QString LoginDialog::TakePassword()
{
    QString password = FPassword->text();
    // setText, unlike clear, also drops the box's undo history of the keys typed.
    FPassword->setText(QString());
    return password;
}

bool AskDatabasePassword(const TLoginRequest& request, QString& password)
{
    KeepSecretsOutOfDumps();
    // The statement that wants the login may have put up the wait pointer: typing wants the usual one.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    // Override cursors form a stack, so this one set needs exactly one restore, on an exception
    // too. Declared before the dialog, the guard runs after the dialog is destroyed.
    const auto restore = vcl::OnScopeExit([] { QGuiApplication::restoreOverrideCursor(); });
    LoginDialog dialog(request, Application->DialogParent());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Taken after a cancel as well: what was typed before cancelling is then wiped below, and the
    // caller's password stays as it was.
    QString typed = dialog.TakePassword();
    if (accepted)
        password = std::move(typed);
    else
        WipeText(typed);
    return accepted;
}
