#include "vcl/Controls.h"
#include "vcl/Dispatch.h"
#include "vcl/Forms.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <vector>

void SetBounds(QWidget* control, int left, int top, int width, int height)
{
    // An auto-sized label is as wide as its text, whatever width the design gave it.
    if (auto* label = qobject_cast<TLabel*>(control); label && label->AutoSize && !label->wordWrap())
        width = std::max(width, label->sizeHint().width());
    control->setGeometry(left, top, width, height);
}

namespace {

// Watches one parent's resizes and moves its anchored children by the size gained or lost.
class TAnchorKeeper : public QObject {
public:
    explicit TAnchorKeeper(QWidget* parent) : QObject(parent), FDesigned(parent->size())
    {
        setObjectName(QStringLiteral("AnchorKeeper"));
        parent->installEventFilter(this);
    }

    void Add(QWidget* control, TAnchors anchors)
    {
        FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [control](const Item& i) { return i.Control == control; }),
                     FItems.end());
        FItems.push_back({control, anchors, control->geometry()});
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Apply(static_cast<QWidget*>(watched)->size());
        return false;
    }

private:
    struct Item {
        QPointer<QWidget> Control;
        TAnchors Anchors;
        QRect Designed;
    };

    // One direction: the start and length of a control after the parent gained `gain` pixels.
    static std::pair<int, int> Place(int start, int length, int gain, bool nearEdge, bool farEdge)
    {
        if (nearEdge && farEdge)
            return {start, std::max(length + gain, 0)};
        if (farEdge)
            return {start + gain, length};
        if (!nearEdge)
            return {start + gain / 2, length};
        return {start, length};
    }

    void Apply(const QSize& size)
    {
        const int dw = size.width() - FDesigned.width();
        const int dh = size.height() - FDesigned.height();
        for (const Item& i : FItems) {
            if (!i.Control)
                continue;
            const auto [x, w] = Place(i.Designed.x(), i.Designed.width(), dw, i.Anchors & akLeft, i.Anchors & akRight);
            const auto [y, h] = Place(i.Designed.y(), i.Designed.height(), dh, i.Anchors & akTop, i.Anchors & akBottom);
            i.Control->setGeometry(x, y, w, h);
        }
    }

    QSize FDesigned;
    std::vector<Item> FItems;
};

} // namespace

void SetAnchors(QWidget* control, TAnchors anchors)
{
    QWidget* parent = control->parentWidget();
    if (!parent)
        return;
    auto* keeper = dynamic_cast<TAnchorKeeper*>(
        parent->findChild<QObject*>(QStringLiteral("AnchorKeeper"), Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new TAnchorKeeper(parent);
    keeper->Add(control, anchors);
}

void SetTabOrder(QWidget* control, int order)
{
    control->setProperty("TabOrder", order);
}

void ApplyTabOrder(QWidget* container)
{
    std::vector<QWidget*> ordered;
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->property("TabOrder").isValid())
            ordered.push_back(w);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](QWidget* a, QWidget* b) {
        return a->property("TabOrder").toInt() < b->property("TabOrder").toInt();
    });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

namespace {

// The faces the screens were designed with are seldom installed here; the metric-compatible
// ones keep the designed widths, the wide default face would not.
void RegisterFontSubstitutes()
{
    static const bool done = [] {
        const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
        const QStringList serif = {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};
        for (const char* family : {"MS Sans Serif", "Tahoma", "Arial", "Verdana"})
            QFont::insertSubstitutions(QString::fromLatin1(family), sans);
        QFont::insertSubstitutions(QStringLiteral("MS Serif"), serif);
        return true;
    }();
    (void)done;
}

} // namespace

void SetFont(QWidget* control, const QString& family, int pixelHeight, bool bold, bool italic)
{
    RegisterFontSubstitutes();
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(italic);
    control->setFont(font);
}

void RepaintNow(QWidget* control)
{
    if (control->isVisible())
        control->repaint();
}

TLabel::TLabel(QWidget* parent, const QString& name, const QString& caption) : QLabel(caption, parent)
{
    setObjectName(name);
}

void TLabel::SetCaption(const QString& caption)
{
    setText(caption);
    if (AutoSize && !wordWrap())
        resize(std::max(width(), sizeHint().width()), height());
}

TEdit::TEdit(QWidget* parent, const QString& name) : QLineEdit(parent)
{
    setObjectName(name);
    setMaxLength(32767);
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            Dispatch(this, [this] { OnChange(this); });
    });
}

void TEdit::SetColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

bool TEdit::AcceptsKey(char16_t& key)
{
    if (NumbersOnly && key >= 32 && (key < u'0' || key > u'9'))
        return false;
    const bool ok = !OnKeyPress || Dispatch(this, [&] { OnKeyPress(this, key); });
    return ok && key != 0;
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    // Selecting, copying and cutting are commands, not characters: the key rules never see them.
    // A paste is typed character by character, so the rules judge what it brings.
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            InsertTyped(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    // Only keys that produce a character pass through the key handler, as in the class library;
    // Delete and the cursor keys edit without one.
    if (!HasKeyRules() || text.size() != 1 || text.at(0).unicode() == 0x7F) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    char16_t key = text.at(0).unicode();
    if (!AcceptsKey(key)) {
        event->accept(); // refused: the character never reaches the box
        return;
    }
    if (key != text.at(0).unicode()) {
        QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(QChar(key)));
        QLineEdit::keyPressEvent(&changed);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::InsertTyped(const QString& text)
{
    if (!HasKeyRules()) {
        insert(text);
        return;
    }
    QString accepted;
    for (const QChar c : text) {
        char16_t key = c.unicode();
        // Tab and Enter move on when typed; inside a pasted text they are no characters to keep.
        if (key < 32)
            continue;
        if (AcceptsKey(key) && key >= 32)
            accepted += QChar(key);
    }
    insert(accepted);
}

void TEdit::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu's paste goes through the box's rules like the keyboard's.
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("edit-paste"))
            continue;
        action->disconnect();
        connect(action, &QAction::triggered, this, [this] { InsertTyped(QApplication::clipboard()->text()); });
    }
    menu->exec(event->globalPos());
}

void TEdit::dropEvent(QDropEvent* event)
{
    if (!HasKeyRules() || isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    InsertTyped(event->mimeData()->text());
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The X11 selection pasted with the middle button.
    if (event->button() == Qt::MiddleButton && HasKeyRules() && !isReadOnly()
        && QApplication::clipboard()->supportsSelection()) {
        InsertTyped(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        FEntered = true;
        return;
    }
    if (AutoSelect) {
        selectAll();
        // A click places the cursor after the focus came: select again once it has.
        if (event->reason() == Qt::MouseFocusReason)
            QTimer::singleShot(0, this, [this] { selectAll(); });
    }
    if (!FEntered) {
        FEntered = true;
        if (OnEnter)
            Dispatch(this, [this] { OnEnter(this); });
    }
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving the window or opening a popup is not leaving the control.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (!FEntered)
        return;
    FEntered = false;
    if (OnExit)
        Dispatch(this, [this] { OnExit(this); });
}

TCheckBox::TCheckBox(QWidget* parent, const QString& name, const QString& caption) : QCheckBox(caption, parent)
{
    setObjectName(name);
    connect(this, &QCheckBox::clicked, this, [this] {
        if (OnClick)
            Dispatch(this, [this] { OnClick(this); });
    });
}

TGroupBox::TGroupBox(QWidget* parent, const QString& name, const QString& caption) : QGroupBox(caption, parent)
{
    setObjectName(name);
}

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent)
{
    setObjectName(name);
    SetBevelOuter(bvRaised);
}

void TPanel::SetBevelOuter(TBevel bevel)
{
    switch (bevel) {
    case bvNone: setFrameStyle(QFrame::NoFrame); break;
    case bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    }
}

void TPanel::SetColor(const QColor& color)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

TScrollBox::TScrollBox(QWidget* parent, const QString& name) : QScrollArea(parent), FClient(new QWidget)
{
    setObjectName(name);
    FClient->setObjectName(name + QStringLiteral("Client"));
    setWidget(FClient);
    setWidgetResizable(true);
    setFrameStyle(QFrame::NoFrame);
    // A container, not a control: Tab passes through it to the controls it holds.
    setFocusPolicy(Qt::NoFocus);
}

TBitBtn::TBitBtn(QWidget* parent, const QString& name, const QString& caption) : QPushButton(caption, parent)
{
    setObjectName(name);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

namespace {

// The Alt key of a caption's underlined letter presses the button at once, as the class library's
// buttons do, rather than after Qt's animated press.
bool ClickedByMnemonic(QAbstractButton* button, QEvent* event)
{
    if (event->type() != QEvent::Shortcut)
        return false;
    auto* shortcut = static_cast<QShortcutEvent*>(event);
    if (shortcut->isAmbiguous() || button->shortcut().isEmpty() || shortcut->key() != button->shortcut())
        return false;
    button->click();
    return true;
}

} // namespace

bool TBitBtn::event(QEvent* event)
{
    return ClickedByMnemonic(this, event) || QPushButton::event(event);
}

void TBitBtn::Click()
{
    if (!isEnabled())
        return;
    // The modal result is in place before the handler runs, so a handler's failure still ends the run.
    if (FModalResult != mrNone)
        if (auto* form = qobject_cast<TForm*>(window()))
            form->SetModalResult(FModalResult);
    if (OnClick)
        Dispatch(this, [this] { OnClick(this); });
}

TSpeedButton::TSpeedButton(QWidget* parent, const QString& name, const QString& caption) : QToolButton(parent)
{
    setObjectName(name);
    setText(caption);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A speed button is pressed with the mouse only; it never takes the focus from the control in use.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        Dispatch(this, [this] { Click(); });
    });
}

void TSpeedButton::SetGlyph(const QPixmap& normal, const QPixmap& disabled)
{
    QIcon icon(normal);
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled);
    setIcon(icon);
    setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::Click()
{
    if (OnClick)
        OnClick(this);
}

bool TSpeedButton::event(QEvent* event)
{
    return ClickedByMnemonic(this, event) || QToolButton::event(event);
}

void TSpeedButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    if (!OnMouseDown)
        return;
    TMouseButton button = TMouseButton::mbLeft;
    if (event->button() == Qt::RightButton)
        button = TMouseButton::mbRight;
    else if (event->button() == Qt::MiddleButton)
        button = TMouseButton::mbMiddle;
    const QPoint at = event->position().toPoint();
    Dispatch(this, [&] { OnMouseDown(this, button, event->modifiers(), at.x(), at.y()); });
}

TImage::TImage(QWidget* parent, const QString& name) : QLabel(parent)
{
    setObjectName(name);
}

void TImage::SetPicture(const QPixmap& picture)
{
    setPixmap(picture);
}

TProgressBar::TProgressBar(QWidget* parent, const QString& name) : QProgressBar(parent)
{
    setObjectName(name);
    setValue(0);
}
