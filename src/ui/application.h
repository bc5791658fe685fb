#pragma once

// The application object and start-up: a file-size limit made an error a save reports instead
// of a fatal signal, the title "Korvani" before Qt is initialised, the icon
// from the embedded resources, Qt's own translations for the user's language, the main window
// Form1 and the event loop. notify() reports what escapes an event handler in the error box
// (errorbox.h), as the last resort behind the guards of the window's own handlers.

#include <QApplication>
#include <QLocale>

#include <memory>

class QTranslator;

namespace korvani {

/// The resource path of the embedded icon file.
inline constexpr const char *kIconResource = ":/icons/MAINICON";

/// Loads the translations of Qt's own texts (dialog buttons and labels) for \p locale and
/// installs them; returns null, and changes nothing, when Qt has none for that language.
std::unique_ptr<QTranslator> installQtTranslations(const QLocale &locale);

class Application : public QApplication
{
    Q_OBJECT

public:
    /// Ignores the signal of a file-size limit and sets the title, then initialises Qt with
    /// \p argc and \p argv, then sets the icon and installs Qt's translations for the system's
    /// language.
    Application(int &argc, char **argv);
    ~Application() override;

    /// Hands \p event to \p receiver; an exception that escapes is reported with
    /// reportCurrentException over Form1 and the event counts as not handled.
    bool notify(QObject *receiver, QEvent *event) override;

    /// Creates Form1, shows it and runs the event loop until "Ende" or the window's close;
    /// destroys the window and returns the exit code, 0.
    int run();

private:
    std::unique_ptr<QTranslator> m_qtTranslations;
};

} // namespace korvani
