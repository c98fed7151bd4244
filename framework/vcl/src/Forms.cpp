/*
 * Puts forms and data modules on top of Qt widgets and objects. ShowModal shows the form and runs
 * a nested event loop, which FModalLoop points to while it runs; Close, SetModalResult and the
 * destructor end it with quit. OnShow and OnClose run through Dispatch, except that a failing
 * OnShow during ShowModal is kept and rethrown to the caller. Objects owned by Application
 * register with it when created and leave it when destroyed.
 */
#include "vcl/Forms.h"
#include "vcl/Application.h"
#include "vcl/Dispatch.h"
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <utility>

// The owner is kept in FOwner and not passed as the Qt parent, so the form is a window of its own
// and Qt does not delete it along with the owner.
TForm::TForm(QObject* owner, const QString& name) : QWidget(nullptr), FOwner(owner)
{
    setObjectName(name);
    // Closing must not delete the form by itself; Close() does that when the action is caFree.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (owner == Application)
        Application->InsertComponent(this);
}

TForm::~TForm()
{
    // Lets a ShowModal still on the stack return; it notices the destruction through its QPointer.
    if (FModalLoop)
        FModalLoop->quit();
    if (FOwner == Application)
        Application->RemoveComponent(this);
}

void TForm::SetClientSize(int width, int height)
{
    resize(width, height);
}

void TForm::SetHeight(int value)
{
    resize(width(), value);
}

void TForm::SetWidth(int value)
{
    resize(value, height());
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    if (style == TBorderStyle::bsSizeable)
        return;
    Qt::WindowFlags flags = windowFlags() | Qt::Window | Qt::MSWindowsFixedSizeDialogHint;
    if (style == TBorderStyle::bsDialog)
        flags = (flags | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
            & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Changing the flags of a visible window hides it in Qt, so this belongs before the form is
    // shown.
    setWindowFlags(flags);
}

void TForm::SetColor(const QColor& color)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

quintptr TForm::Handle()
{
    return static_cast<quintptr>(winId());
}

void TForm::Place()
{
    QWidget* over = FPosition == TPosition::poMainFormCenter ? Application->DialogParent() : nullptr;
    // A form cannot be centred on, or kept above, itself.
    if (over == this)
        over = nullptr;
    if (over) {
        over = over->window();
        winId(); // the native window exists from here, so it can name the one it stays above
        if (QWindow* own = windowHandle())
            own->setTransientParent(over->windowHandle());
    } else if (QWindow* own = windowHandle()) {
        // Drops a parent left from an earlier showing, even for poDesigned, which returns just
        // below.
        own->setTransientParent(nullptr);
    }
    if (FPosition == TPosition::poDesigned)
        return;
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QPoint centre = over ? over->frameGeometry().center() : area.center();
    // A 400 x 300 form centred on (960, 540) gets its top left corner at (760, 390).
    QRect placed(centre - QPoint(width() / 2, height() / 2), size());
    // Whole on the screen, even when the window it belongs to is partly off it.
    placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() - placed.width() + 1)));
    // QRect::bottom() is the last row inside, hence the + 1: rows 0 to 1079 and a height of 300
    // allow a top of up to 780. The std::max keeps the upper bound from falling below the lower
    // one, as std::clamp requires, so a form taller than the screen sits at the top.
    placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() - placed.height() + 1)));
    move(placed.topLeft());
}

void TForm::Show()
{
    // A form already on screen stays where the user moved it.
    if (!isVisible() && isWindow())
        Place();
    show();
    raise();
}

void TForm::Close()
{
    // Ignores a Close() made from inside the OnClose handler.
    if (FClosing)
        return;
    FClosing = true;
    TCloseAction action = TCloseAction::caHide;
    if (OnClose)
        Dispatch(this, [&] { OnClose(this, action); });
    FClosing = false;
    if (action == TCloseAction::caNone)
        return;
    // A modal form closed without a result reports mrCancel. This is set before the loop is told
    // to quit.
    if (FModalLoop && FModalResult == mrNone)
        FModalResult = mrCancel;
    hide();
    if (FModalLoop)
        FModalLoop->quit();
    // Deletion waits for the event loop, because handlers of this form may still be on the stack.
    if (action == TCloseAction::caFree)
        deleteLater();
}

int TForm::ShowModal()
{
    // A second call while the form is already modal returns at once and leaves the first run
    // undisturbed.
    if (FModalLoop)
        return mrNone;
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    FShowFailure = nullptr;
    // Tells showEvent, which Show() triggers, to store an exception from OnShow instead of
    // dispatching the handler.
    FStartingModal = true;
    Show();
    FStartingModal = false;
    if (FShowFailure) {
        // A failure of the show handler ends the modal run and reaches its caller, past Qt's frames.
        hide();
        setWindowModality(Qt::NonModal);
        std::exception_ptr failure = std::exchange(FShowFailure, nullptr);
        std::rethrow_exception(failure);
    }
    QEventLoop loop;
    FModalLoop = &loop;
    QPointer<TForm> alive(this);
    // OnShow may already have set a result or hidden the form. FModalLoop was still null then, so
    // nothing could quit the loop, and entering it now would wait for an end that had already
    // come.
    if (FModalResult == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The form was destroyed while the loop ran, so no member may be touched from here on.
    if (!alive)
        return mrCancel;
    FModalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TForm::SetModalResult(int result)
{
    FModalResult = result;
    // Setting mrNone clears the result but keeps the form open.
    if (FModalLoop && result != mrNone)
        FModalLoop->quit();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored, and
    // must not run OnShow again.
    if (!OnShow || event->spontaneous())
        return;
    if (FStartingModal) {
        try {
            OnShow(this);
        } catch (...) {
            FShowFailure = std::current_exception();
        }
        return;
    }
    Dispatch(this, [this] { OnShow(this); });
}

void TForm::closeEvent(QCloseEvent* event)
{
    // The title-bar close box runs the same close handling as Close().
    event->ignore();
    // Since the event stays ignored, Qt does not close the window itself, and the action chosen in
    // OnClose decides.
    Close();
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if (enter || escape) {
        // Enter clicks the default button and Escape the cancel button. The first visible and
        // enabled match wins; without one the key goes on to QWidget.
        for (TBitBtn* button : findChildren<TBitBtn*>()) {
            if (!button->isVisibleTo(this) || !button->isEnabled())
                continue;
            if ((enter && button->isDefault()) || (escape && button->IsCancel())) {
                button->Click();
                event->accept();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}


// As with TForm, the owner does not become the Qt parent, so it does not delete the module through
// Qt.
TDataModule::TDataModule(QObject* owner, const QString& name) : QObject(nullptr), FOwner(owner)
{
    setObjectName(name);
    if (owner == Application)
        Application->InsertComponent(this);
}

TDataModule::~TDataModule()
{
    if (FOwner == Application)
        Application->RemoveComponent(this);
}
