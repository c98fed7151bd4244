/*
 * Shows a Markdown guide in a window of its own, with working links to its headings and pictures
 * fitted to the page. Setting the source loads the text, after which each heading gets the anchor
 * name that HeadingAnchor derives from it; pictures pass through loadResource on their way into
 * the document. The window itself only wires its buttons to the browser's history. UserGuidePlaces
 * names candidate files without checking that they exist.
 */
#include "HelpWindow.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kGuideName = QStringLiteral("guia-de-uso.md");

} // namespace

QStringList UserGuidePlaces()
{
    const QDir here(QCoreApplication::applicationDirPath());
    QStringList places{QDir::cleanPath(here.filePath(QStringLiteral(ZENTIX_DOC_DIR "/") + kGuideName))};
    // Only a program of the build tree reads the checkout; an installed one names its own folder alone.
    const QString buildBin = QFileInfo(QStringLiteral(ZENTIX_BUILD_BIN_DIR)).canonicalFilePath();
    // Canonical paths on both sides let a build folder reached through a symbolic link still
    // match. The path is empty when the folder does not exist, and then the checkout is not
    // offered.
    if (!buildBin.isEmpty() && QFileInfo(here.path()).canonicalFilePath() == buildBin)
        places << QDir(QStringLiteral(ZENTIX_SOURCE_DOC_DIR)).filePath(kGuideName);
    return places;
}

QString HeadingAnchor(const QString& heading)
{
    // Spaces are not merged and accented letters stay: "Año - Mes" gives "año---mes", one hyphen
    // for each space and the hyphen itself. Any other punctuation is dropped.
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c == QLatin1Char(' '))
            anchor += QLatin1Char('-');
    }
    return anchor;
}

void GuideBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type)
{
    QTextBrowser::doSetSource(name, type);
    // Qt's Markdown gives headings no anchor names: each takes the one its links use.
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({HeadingAnchor(block.text())});
        // Merging adds the anchor and keeps the heading's own size and weight, which setting the
        // format would replace.
        cursor.mergeCharFormat(anchor);
    }
    // The base class looked for the link's heading before it had its name.
    if (name.hasFragment())
        scrollToAnchor(name.fragment());
}

QVariant GuideBrowser::loadResource(int type, const QUrl& name)
{
    QVariant resource = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::ImageResource || resource.typeId() != QMetaType::QByteArray)
        return resource;
    // Data that is no readable picture goes back as it came. A narrower picture keeps its size;
    // one of 1720 by 1000 becomes 860 by 500.
    QImage picture = QImage::fromData(resource.toByteArray());
    if (picture.isNull())
        return resource;
    if (picture.width() > kPictureWidth)
        picture = picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
    // A thin frame tells a screenshot from the window's own controls.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    QPainter frame(&picture);
    frame.setPen(QColor(160, 160, 160));
    // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height;
    // without the adjustment the right and bottom edges would fall outside the picture.
    frame.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

HelpWindow::HelpWindow(const QString& guide, QWidget* parent) : QDialog(parent), FGuide(guide), FBrowser(new GuideBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Guía de uso — Reporte DANE Minavel"));
    // A window of its own beside the report, not over it: the clerk reads and works at once.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    FBrowser->setObjectName(QStringLiteral("Guide"));
    FBrowser->setOpenExternalLinks(true);
    // The absolute path keeps the guide's relative links and pictures independent of the working
    // directory.
    FBrowser->setSource(QUrl::fromLocalFile(QFileInfo(guide).absoluteFilePath()), QTextDocument::MarkdownResource);

    auto* back = new QPushButton(QStringLiteral("&Atrás"), this);
    back->setObjectName(QStringLiteral("Back"));
    // Set by hand because the signal is connected after the first page is loaded; from then on the
    // browser's history decides.
    back->setEnabled(false);
    // Push buttons in a dialog are automatic defaults, so Enter would otherwise press one.
    back->setAutoDefault(false);
    connect(FBrowser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(back, &QPushButton::clicked, FBrowser, &QTextBrowser::backward);
    auto* start = new QPushButton(QStringLiteral("&Inicio"), this);
    start->setObjectName(QStringLiteral("Home"));
    start->setAutoDefault(false);
    connect(start, &QPushButton::clicked, FBrowser, &QTextBrowser::home);
    auto* close = new QPushButton(QStringLiteral("&Cerrar"), this);
    close->setObjectName(QStringLiteral("Close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(start);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FBrowser);
    layout->addLayout(buttons);
    resize(GuideBrowser::kPictureWidth + 80, 720);
}
