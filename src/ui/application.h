#pragma once

// The application object and start-up: a file-size limit made an error a save reports instead
// of a fatal signal, the title "Korvani" before Qt is initialised, the icon
// from the embedded resources, Qt's own translations for the user's language, the main window
// Form1 and the event loop. An exception that escapes a handler is reported in an error box in
// which the user can go on or end the program. Qt leaves undefined what an exception does on its
// way through Qt's signal code, so every handler connected to a signal is guarded at its own
// connection; notify() catches what escapes an event handler, as the last resort.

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

/// Reports \p message, the text of an exception that escaped an event handler, in an error box
/// captioned with the application title. Returns when the user chose to go on; ends the
/// process at once, with exit code 1, when the user chose to end the program.
void reportEscapedException(const QString &message);

/// Reports the exception being handled with reportEscapedException: its message, or a fixed
/// text for an exception that carries none. Call it only inside a catch block.
void reportCurrentException();

/// \p handler, to be connected to a signal, wrapped so that an exception leaving it is reported
/// with reportCurrentException and goes no further into Qt's signal code. The signal's arguments
/// are not passed on.
template <typename Handler> auto guarded(Handler handler)
{
    return [handler = std::move(handler)]() mutable {
        try {
            handler();
        } catch (...) {
            reportCurrentException();
        }
    };
}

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
    /// reportCurrentException and the event counts as not handled.
    bool notify(QObject *receiver, QEvent *event) override;

    /// Creates Form1, shows it and runs the event loop until "Ende" or the window's close;
    /// destroys the window and returns the exit code, 0.
    int run();

private:
    std::unique_ptr<QTranslator> m_qtTranslations;
};

} // namespace korvani
