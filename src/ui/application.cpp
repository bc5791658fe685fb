#include "application.h"

#include "fileio.h"
#include "mainwindow.h"
#include "texts.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <cstdlib>
#include <exception>

// The resource file's initialiser lives in a static library, where nothing else would pull it
// into the program; naming it here does.
static void registerEmbeddedResources()
{
    Q_INIT_RESOURCE(korvani);
}

namespace korvani {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

void reportEscapedException(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::NoButton,
                    Form1);
    box.setTextFormat(Qt::PlainText);
    QPushButton *goOn = box.addButton(fromUtf8(kErrorBoxGoOn), QMessageBox::AcceptRole);
    QPushButton *end = box.addButton(fromUtf8(kErrorBoxEndProgram), QMessageBox::DestructiveRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    box.exec();
    if (box.clickedButton() == end) {
        std::_Exit(kErrorBoxExitCode);
    }
}

Application::Application(int &argc, char **argv) : QApplication(beforeQt(argc), argv)
{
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
    } catch (const std::exception &failure) {
        reportEscapedException(QString::fromUtf8(failure.what()));
    } catch (...) {
        reportEscapedException(fromUtf8(kUnknownFailure));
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
