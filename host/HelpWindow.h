#pragma once
// The clerk's guide inside the program: its Markdown file shown with the pictures beside it.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

// Where the guide is looked for, in order: the package's documentation folder, at the same place
// relative to the program whatever the prefix; in a build tree, then the checkout's docs folder.
QStringList UserGuidePlaces();

// The name a heading's link takes in the guide's own table of contents, as the code hosting
// sites make it: "Aceptar: el archivo" is "aceptar-el-archivo".
QString HeadingAnchor(const QString& heading);

// A browser whose pictures are framed and no wider than a page of the window, so a screenshot
// needs no sideways scrolling, and whose headings answer the guide's links to them.
class GuideBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    static constexpr int kPictureWidth = 860;

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
};

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // Shows the Markdown file `guide`; its relative pictures and links are read from its folder.
    HelpWindow(const QString& guide, QWidget* parent);

    QString Guide() const { return FGuide; }
    GuideBrowser* Browser() const { return FBrowser; }

private:
    QString FGuide;
    GuideBrowser* FBrowser;
};
