#pragma once

// The program's message box: the information icon, the message and one "&OK" button, captioned
// with the application title. It is built from plain widgets rather than QMessageBox because
// the box wraps its text exactly at half the screen's width, a word wider than that (a long
// path) wraps inside itself instead of being clipped, and a lone CR, as the system's own
// messages use it, must start a new line.

#include <QDialog>

#include <string_view>

class QLabel;
class QPushButton;

namespace korvani {

class MessageText;

/// The text a message shows for the UTF-8 \p message: CR LF and every lone CR become line
/// feeds, so that each starts a new line.
QString messageBoxText(std::string_view message);

class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    /// A box for \p message (UTF-8), modal to \p parent's window when it is shown.
    explicit MessageDialog(std::string_view message, QWidget *parent = nullptr);

    /// The message as the box shows it, one line per line feed.
    QString text() const;
    /// The lines as the box draws them once wrapped, each without its line feed; the space at
    /// which a line was wrapped stays at its end.
    QStringList shownLines() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_icon;
    MessageText *m_text;
    QPushButton *m_ok;
};

/// Shows \p message (UTF-8) in a message box modal to \p parent's window and returns when the
/// user has closed it.
void showMessageBox(std::string_view message, QWidget *parent);

} // namespace korvani
