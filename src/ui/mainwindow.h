#pragma once

// The main window TForm1 and its one instance Form1: the search-text edit with its label, the
// case box, the button that starts a run, the status bar, the menu bar with "Ende", "Info" and
// "Copyright", and the open-file dialog. The window supplies the run's window operations from
// these controls; a click on the button hands the window to the run. During a run the window
// keeps answering the system and repainting (BusyWait), and nothing the user does starts
// anything.

#include "common/windowlayout.h"
#include "removal/windowoperations.h"

#include <QByteArray>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QCheckBox;
class QMenuBar;
class QPushButton;

namespace korvani {
class BusyWait;
class LabeledEdit;
class OpenDialog;
class StatusBar;
} // namespace korvani

class TForm1 : public QMainWindow, public korvani::WindowOperations
{
    Q_OBJECT

public:
    /// The size of the client area below the menu bar.
    static constexpr int kClientWidth = korvani::kClientSize.width;
    static constexpr int kClientHeight = korvani::kClientSize.height;

    /// Builds the window hidden, with every control in its initial state, and makes it Form1
    /// until it is destroyed.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    /// "Datei auswählen": starts a run; disabled at start and after a run that saved.
    QPushButton *Button1 = nullptr;
    /// "Gross-/ Kleinschreibung beachten": ticked, the search respects case.
    QCheckBox *CheckBox1 = nullptr;
    /// The search text, with its label above it.
    korvani::LabeledEdit *LabeledEdit1 = nullptr;
    /// The menu bar: "Ende", "Info" and "Copyright" as commands of their own.
    QMenuBar *MainMenu1 = nullptr;
    /// "Copyright", the rightmost command.
    QAction *MenuItem1 = nullptr;
    /// "Info", the middle command.
    QAction *MenuItem2 = nullptr;
    /// "Ende", the leftmost command.
    QAction *MenuItem3 = nullptr;
    /// Asks for the file of a run; keeps its path and folder between runs.
    korvani::OpenDialog *OpenDialog1 = nullptr;
    /// Shows the countdown and "Fertig.".
    korvani::StatusBar *StatusBar1 = nullptr;

    /// Runs a line removal on this window; starts nothing while a run is in progress. A close
    /// of the window asked for during the run is carried out once it has ended.
    void Button1Click(QObject *Sender);
    /// Disables Button1; called once, before the window is first shown.
    void FormCreate(QObject *Sender);
    /// Enables Button1; called on every change of the search text the user makes.
    void LabeledEdit1Change(QObject *Sender);
    /// Shows the maker's notice.
    void MenuItem1Click(QObject *Sender);
    /// Shows the help text.
    void MenuItem2Click(QObject *Sender);
    /// Ends the event loop, with exit code 0, once the events already waiting have been
    /// handled; asks nothing.
    void MenuItem3Click(QObject *Sender);

    // The run's window operations, from the controls; WindowOperations gives their contracts.
    std::string_view readSearchText() override;
    bool readCaseFlag() override;
    bool chooseFile(std::string &path) override;
    void setStatusText(std::string_view text) override;
    void repaintStatusBarNow() override;
    void repaintMainWindowNow() override;
    void showMessage(std::string_view text) override;
    void disableButton() override;
    void waitWhile(const std::function<void()> &work) override;

    /// Whether a run is in progress.
    bool running() const { return m_run != nullptr; }

protected:
    /// Centres the window on the whole desktop each time the program shows it.
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void buildMenu();

    // The search text as UTF-8, kept up to date with the edit so that reading it costs nothing;
    // a run keeps the text it started with while the window answers others meanwhile.
    QByteArray m_searchText;
    // Set for the length of a run.
    std::unique_ptr<korvani::BusyWait> m_run;
};

/// The one main window of the program; null while none exists.
extern TForm1 *Form1;
