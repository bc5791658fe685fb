/*
 * Rethrows the exception in hand to sort it by type, then shows its text in a modal box whose
 * answer returns to the caller or ends the process.
 */
#include "ui/errorbox.h"

#include "common/texts.h"
#include "ui/qtstrings.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <exception>

namespace korvani {

void reportEscapedException(const QString &message, QWidget *owner)
{
    QMessageBox box(QMessageBox::Critical, fromUtf8(kApplicationTitle), message,
                    QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton *goOn = box.addButton(fromUtf8(kErrorBoxGoOn), QMessageBox::AcceptRole);
    QPushButton *end = box.addButton(fromUtf8(kErrorBoxEndProgram), QMessageBox::DestructiveRole);
    box.setDefaultButton(goOn);
    // Escape counts as going on, so dismissing the box does not end the program.
    box.setEscapeButton(goOn);
    box.exec();
    if (box.clickedButton() == end) {
        // Ends without running destructors or atexit handlers.
        std::_Exit(kErrorBoxExitCode);
    }
}

void reportCurrentException(QWidget *owner)
{
    try {
        // Outside a catch block this would call std::terminate.
        throw;
    } catch (const std::exception &failure) {
        reportEscapedException(QString::fromUtf8(failure.what()), owner);
    } catch (...) {
        reportEscapedException(fromUtf8(kUnknownFailure), owner);
    }
}

} // namespace korvani
