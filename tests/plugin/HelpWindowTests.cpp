// F1 in the host's window opens the clerk's guide, from wherever the focus is in the report.
#include "HelpWindow.h"
#include "HostWindow.h"
#include <vcl/Application.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Presses F1 in shown, active host windows, or builds the help window directly, and reads back
// which guide was loaded, its first heading, its picture and its links. Two tests hand the host
// their own list of places inside a temporary folder; the other two use the list from
// UserGuidePlaces and need the real guide at its last entry. The application's message hook is one
// shared slot, held for the length of a test that opens a host window, so that messages become
// recorded text.
struct Heading {
    QString Text;
    int Level = 0;
};

// Reads only the first block. An ordinary paragraph has heading level 0, so the level tells a real
// title from plain text with the same words: "# Guía de prueba" comes back without its mark and
// with level 1.
Heading FirstHeading(const HelpWindow& help)
{
    const QTextBlock first = help.Browser()->document()->firstBlock();
    return {first.text(), first.blockFormat().headingLevel()};
}

// Widgets hold the keyboard focus only in an active window, so the tests wait here before using
// it. A failed ASSERT leaves just this helper: the calling test goes on with the failure recorded.
void Activate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// The hook keeps a pointer to this object, so the destructor has to clear it. It clears the slot
// instead of restoring an earlier hook, so two of these must not overlap. Declared before the
// window, it is still there while the window is torn down.
struct MessageHook {
    QStringList Shown;
    MessageHook()
    {
        Application->SetMessageHook([this](const QString& text, const QString&, int) { Shown << text; return IDOK; });
    }
    ~MessageHook() { Application->SetMessageHook(nullptr); }
};

} // namespace

TEST(HostHelp, F1OverTheEmbeddedReportOpensTheGuideWithItsPicturesOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile guide(folder.filePath(QStringLiteral("guia-de-uso.md")));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.write("# Guía de prueba\n\nUn párrafo.\n\n![La pantalla](pantalla.png)\n");
    guide.close();
    // The width must stay above GuideBrowser::kPictureWidth, or the exact width expected below
    // would say nothing about shrinking.
    QImage wide(2400, 60, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    ASSERT_TRUE(wide.save(folder.filePath(QStringLiteral("pantalla.png"))));

    MessageHook messages; // the missing SQLite file is told as the window opens
    HostOptions options;
    options.Server = QStringLiteral("no-such-file.db");
    options.PluginPath = QStringLiteral(PLUGIN_PATH);
    HostWindow window(options);
    // The first place holds nothing: the next one is taken.
    window.SetGuidePlaces({folder.filePath(QStringLiteral("falta/guia-de-uso.md")), guide.fileName()});
    Activate(window);
    ASSERT_TRUE(window.LoadPlugin());
    // The database is opened from the event loop. Without this turn the missing-file message could
    // arrive after the list is cleared and be taken for a complaint about the guide.
    QApplication::processEvents();
    messages.Shown.clear();

    auto* date = window.PluginForm()->findChild<QLineEdit*>(QStringLiteral("EdtFecInic"));
    ASSERT_TRUE(date);
    // The focus sits in a field of the plug-in's form, so the key has to get from there to the
    // host that owns the guide.
    date->setFocus();
    ASSERT_TRUE(date->hasFocus());
    QTest::keyClick(date, Qt::Key_F1);

    HelpWindow* help = window.Help();
    ASSERT_TRUE(help) << messages.Shown.join('|').toStdString();
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Guía de uso — Reporte DANE Minavel"));
    EXPECT_EQ(help->Guide(), guide.fileName());
    const Heading heading = FirstHeading(*help);
    EXPECT_EQ(heading.Text, QStringLiteral("Guía de prueba"));
    EXPECT_EQ(heading.Level, 1);
    EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Un párrafo.")));
    // The picture's name is relative to the guide's folder, and it comes no wider than the page.
    const QVariant picture = help->Browser()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pantalla.png")));
    // A picture that is not found gives no image variant; stopping here keeps the width check from
    // reading a null image.
    ASSERT_EQ(picture.typeId(), QMetaType::QImage);
    EXPECT_EQ(picture.value<QImage>().width(), GuideBrowser::kPictureWidth);
    EXPECT_TRUE(messages.Shown.isEmpty()) << messages.Shown.join('|').toStdString();

    // Again, from the guide's own window and from the report: the one window comes forward.
    help->close();
    // The pointer is used again after close(), so this relies on closing hiding the guide without
    // deleting it.
    Activate(window);
    date->setFocus();
    QTest::keyClick(date, Qt::Key_F1);
    EXPECT_EQ(window.Help(), help);
    EXPECT_TRUE(help->isVisible());
    // An equal pointer alone would not reveal a second window created beside the first.
    EXPECT_EQ(window.findChildren<HelpWindow*>().size(), 1);
}

TEST(HostHelp, AGuideThatIsNowhereIsToldNamingEveryPlaceLookedIn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QStringList places{folder.filePath(QStringLiteral("share/doc/guia-de-uso.md")),
                             folder.filePath(QStringLiteral("docs/guia-de-uso.md"))};
    // A folder by the guide's name is no guide.
    ASSERT_TRUE(QDir().mkpath(places[1]));

    MessageHook messages;
    // The braces matter: with HostOptions() in parentheses the line would declare a function.
    HostWindow window{HostOptions{}};
    window.SetGuidePlaces(places);
    Activate(window);
    QTest::keyClick(&window, Qt::Key_F1);

    EXPECT_FALSE(window.Help());
    ASSERT_EQ(messages.Shown.size(), 1);
    const QString& text = messages.Shown.front();
    EXPECT_TRUE(text.startsWith(QStringLiteral("No se encontró la guía de uso"))) << text.toStdString();
    for (const QString& place : places)
        EXPECT_TRUE(text.contains(place)) << text.toStdString();
}

TEST(HostHelp, TheProgramLooksBesideItsInstalledDocumentationThenInTheCheckout)
{
    const QStringList places = UserGuidePlaces();
    ASSERT_EQ(places.size(), 2) << "a program of the build tree also reads the checkout";
    // cleanPath works on the text alone, so nothing needs to be installed: a program in /opt/z/bin
    // expects /opt/z/share/doc/zentix-reporte-dane/guia-de-uso.md.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                              + QStringLiteral("/../share/doc/zentix-reporte-dane/guia-de-uso.md"));
    EXPECT_EQ(places[0], installed);

    // The checkout's guide opens, its first heading the guide's title.
    MessageHook messages;
    HostWindow window{HostOptions{}};
    Activate(window);
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_TRUE(window.Help()) << messages.Shown.join('|').toStdString();
    // The first place that holds a guide wins, so this also needs the installed place to be empty.
    // Canonical paths make links and ".." compare equal.
    EXPECT_EQ(QFileInfo(window.Help()->Guide()).canonicalFilePath(), QFileInfo(places[1]).canonicalFilePath());
    const Heading heading = FirstHeading(*window.Help());
    EXPECT_EQ(heading.Level, 1);
    EXPECT_TRUE(heading.Text.startsWith(QStringLiteral("Guía de uso"))) << heading.Text.toStdString();
}

TEST(HostHelp, EveryLinkOfTheGuideToAHeadingLeadsToIt)
{
    const QStringList places = UserGuidePlaces();
    ASSERT_FALSE(places.isEmpty());
    HelpWindow help(places.back(), nullptr);
    GuideBrowser* browser = help.Browser();
    QStringList links, anchors;
    // Links and anchors are kept in the character formats of text fragments, so each block is
    // walked fragment by fragment. A link "#inicio" is stored as "inicio" to match the bare anchor
    // names; links without the leading mark are left out.
    for (QTextBlock block = browser->document()->firstBlock(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.anchorHref().startsWith(QLatin1Char('#')))
                links << format.anchorHref().mid(1);
            anchors << format.anchorNames();
        }
    ASSERT_GE(links.size(), 5) << "the guide opens with its table of contents";
    for (const QString& link : links)
        EXPECT_TRUE(anchors.contains(link)) << link.toStdString();

    // Following one scrolls to its heading, the way a click does.
    help.resize(900, 500);
    help.show();
    QApplication::processEvents();
    // Resolving against the current source keeps the guide's path and changes only the fragment.
    // The last link is used because its heading must lie low enough for a 500-pixel window to
    // scroll.
    browser->setSource(browser->source().resolved(QUrl(QLatin1Char('#') + links.back())));
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    // The position is in viewport coordinates, so a point just inside the corner finds the block
    // now at the top.
    const QTextBlock top = browser->cursorForPosition(QPoint(4, 4)).block();
    EXPECT_EQ(HeadingAnchor(top.text()).toStdString(), links.back().toStdString());
}
