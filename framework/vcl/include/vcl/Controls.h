#pragma once
// Standard controls on Qt widgets. Each control's objectName is its component name; positions are
// pixels inside the parent; events are plain std::function members that Qt reaches only through
// Dispatch, so an exception raised in a handler ends that action and never crosses the event loop.
#include "vcl/VclExport.h"
#include "vcl/Classes.h"
#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <functional>

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = Qt::KeyboardModifiers;
using TKeyPressEvent = std::function<void(QObject* Sender, char16_t& Key)>;
using TMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// Colours with the names the host framework's forms use.
namespace vclcolors {
inline const QColor clWhite{255, 255, 255};
inline const QColor clBlack{0, 0, 0};
inline const QColor clNavy{0, 0, 128};
inline const QColor clLime{0, 255, 0};
inline const QColor clInfoBk{255, 255, 225};   // tool-tip background
inline const QColor clHighlight{0, 120, 215};  // selection highlight
inline const QColor clBtnFace{240, 240, 240};
// A colour given as the class library's integer (0x00BBGGRR).
inline QColor FromColorRef(unsigned value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }
}

// Places a widget at left, top with the given size.
VCL_EXPORT void SetBounds(QWidget* control, int left, int top, int width, int height);

// The edges of its parent a control keeps its distance to while the parent resizes.
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;
// Anchored to both edges of a direction the control stretches; to the far edge only it moves;
// to neither it stays centred. The distances are taken now: call it with the parent and the
// control at their designed places.
VCL_EXPORT void SetAnchors(QWidget* control, TAnchors anchors);
// Orders the keyboard focus chain of a container's children by their "TabOrder" property.
VCL_EXPORT void SetTabOrder(QWidget* control, int order);
VCL_EXPORT void ApplyTabOrder(QWidget* container);
// Fixes the widget's font to the family and pixel height of a form resource.
VCL_EXPORT void SetFont(QWidget* control, const QString& family, int pixelHeight, bool bold = false, bool italic = false);
// Repaints at once: the loops on the UI thread keep the queue busy, so a label shows its new text now.
VCL_EXPORT void RepaintNow(QWidget* control);

class VCL_EXPORT TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(QWidget* parent, const QString& name, const QString& caption = QString());
    QString Caption() const { return text(); }
    // A new caption shows at once; an auto-sized label grows to fit it, as the class library's do.
    void SetCaption(const QString& caption);
    bool AutoSize = true;
    void SetFocusControl(QWidget* control) { setBuddy(control); }
    int Tag = 0;
};

class VCL_EXPORT TEdit : public QLineEdit {
    Q_OBJECT
public:
    TEdit(QWidget* parent, const QString& name);
    QString Text() const { return text(); }
    void SetText(const QString& value) { setText(value); }
    void SetMaxLength(int length) { setMaxLength(length > 0 ? length : 32767); }
    void SetReadOnly(bool value) { setReadOnly(value); }
    void SetColor(const QColor& color);
    void SetFocus() { setFocus(Qt::OtherFocusReason); }
    // Typed characters other than digits are refused.
    bool NumbersOnly = false;
    // The whole text is selected when the box takes the focus, so what is typed replaces it.
    bool AutoSelect = false;
    int Tag = 0;

    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnExit;
    TNotifyEvent OnEnter;
    TNotifyEvent OnChange;

    // Inserts a text as if typed: with key rules (OnKeyPress, NumbersOnly) only the characters
    // they accept land. Pasting, dropping and the middle button all come here.
    VCL_NO_EXPORT void InsertTyped(const QString& text);

protected:
    VCL_NO_EXPORT void keyPressEvent(QKeyEvent* event) override;
    VCL_NO_EXPORT void focusInEvent(QFocusEvent* event) override;
    VCL_NO_EXPORT void focusOutEvent(QFocusEvent* event) override;
    VCL_NO_EXPORT void contextMenuEvent(QContextMenuEvent* event) override;
    VCL_NO_EXPORT void dropEvent(QDropEvent* event) override;
    VCL_NO_EXPORT void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool HasKeyRules() const { return OnKeyPress || NumbersOnly; }
    // Runs the key rules on one character: false when refused; `key` may come back changed.
    VCL_NO_EXPORT bool AcceptsKey(char16_t& key);

    bool FEntered = false; // a focus-out counts as leaving only after a real focus-in
};

class VCL_EXPORT TCheckBox : public QCheckBox {
    Q_OBJECT
public:
    TCheckBox(QWidget* parent, const QString& name, const QString& caption = QString());
    bool Checked() const { return isChecked(); }
    void SetChecked(bool value) { setChecked(value); }
    int Tag = 0;
    // Fires on a click by the user or by the program's Click(), after the state changed.
    TNotifyEvent OnClick;
};

class VCL_EXPORT TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    TGroupBox(QWidget* parent, const QString& name, const QString& caption = QString());
    QString Caption() const { return title(); }
    int Tag = 0;
};

class VCL_EXPORT TPanel : public QFrame {
    Q_OBJECT
public:
    enum TBevel { bvNone, bvLowered, bvRaised };
    TPanel(QWidget* parent, const QString& name);
    void SetBevelOuter(TBevel bevel);
    void SetColor(const QColor& color);
    int Tag = 0;
};

// A scroll box whose controls sit on its Client() widget. The client fills the box but never
// shrinks below its minimum size (the designed one): a smaller box scrolls instead.
class VCL_EXPORT TScrollBox : public QScrollArea {
    Q_OBJECT
public:
    TScrollBox(QWidget* parent, const QString& name);
    QWidget* Client() const { return FClient; }

private:
    QWidget* FClient;
};

class VCL_EXPORT TBitBtn : public QPushButton {
    Q_OBJECT
public:
    TBitBtn(QWidget* parent, const QString& name, const QString& caption = QString());
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    void SetModalResult(int result) { FModalResult = result; }
    int ModalResult() const { return FModalResult; }
    void SetDefault(bool value) { setDefault(value); setAutoDefault(value); }
    void SetCancel(bool value) { FCancel = value; }
    bool IsCancel() const { return FCancel; }
    void SetEnabled(bool value) { setEnabled(value); }
    int Tag = 0;
    TNotifyEvent OnClick;
    // Runs the click as if pressed: the handler, then the modal result.
    void Click();

protected:
    VCL_NO_EXPORT bool event(QEvent* event) override;

private:
    int FModalResult = mrNone;
    bool FCancel = false;
};

class VCL_EXPORT TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    TSpeedButton(QWidget* parent, const QString& name, const QString& caption = QString());
    void SetFlat(bool value) { setAutoRaise(value); }
    bool Flat() const { return autoRaise(); }
    void SetCaption(const QString& caption) { setText(caption); }
    QString Caption() const { return text(); }
    // A glyph of two images side by side (normal, disabled), as the host's resources hold them.
    void SetGlyph(const QPixmap& normal, const QPixmap& disabled = QPixmap());
    int Tag = 0;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    // Runs a click started by the program.
    virtual void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
};

class VCL_EXPORT TImage : public QLabel {
    Q_OBJECT
public:
    TImage(QWidget* parent, const QString& name);
    void SetPicture(const QPixmap& picture);
    void SetStretch(bool value) { setScaledContents(value); }
    int Tag = 0;
};

class VCL_EXPORT TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    TProgressBar(QWidget* parent, const QString& name);
    int Tag = 0;
};
