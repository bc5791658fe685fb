#include "ui/application.h"

#include "common/texts.h"
#include "removal/fileio.h"
#include "ui/errorbox.h"
#include "ui/mainwindow.h"
#include "ui/qtstrings.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

// The resource file's initialiser lives in a static library, where nothing else would pull it
// into the program; naming it here does.
static void registerEmbeddedResources()
{
    Q_INIT_RESOURCE(korvani);
}

namespace korvani {

namespace {

QString applicationTitle()
{
    return fromUtf8(kApplicationTitle);
}

// Runs before QApplication's constructor. A file-size limit must turn a save into a write
// failure, not a fatal signal, from the very start. The title must be known when Qt creates the
// application's first native resources. Only the application name is set, not a display name,
// since Qt appends a display name to every window title that does not already end in it.
int &beforeQt(int &argc)
{
    fileio::ignoreFileSizeSignal();
    QCoreApplication::setApplicationName(applicationTitle());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvani.Korvani"));
    return argc;
}

// The program keeps no settings, but Qt's file dialog keeps its own (folder history, side bar,
// view) in QtProject.conf after every use, in the native format whatever the default format is.
// Any format would still create the settings folder and a trial file in it to see whether it can
// write. So every format and scope is given a folder that can never exist, below the device
// /dev/null: reading finds nothing there and writing fails before it creates anything.
void keepNoSettings()
{
    const QString nowhere = QStringLiteral("/dev/null/korvani");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, nowhere);
        }
    }
}

} // namespace

std::unique_ptr<QTranslator> installQtTranslations(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    if (!QCoreApplication::installTranslator(translator.get())) {
        return nullptr;
    }
    return translator;
}

Application::Application(int &argc, char **argv) : QApplication(beforeQt(argc), argv)
{
    keepNoSettings();
    registerEmbeddedResources();
    setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    m_qtTranslations = installQtTranslations(QLocale::system());
}

Application::~Application()
{
    if (m_qtTranslations) {
        removeTranslator(m_qtTranslations.get());
    }
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException(Form1);
    }
    return false;
}

int Application::run()
{
    TForm1 window;
    window.show();
    return exec();
}

} // namespace korvani
