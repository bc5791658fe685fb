#include "ui/mainwindow.h"

#include "common/texts.h"
#include "common/windowlayout.h"
#include "removal/removalrun.h"
#include "ui/busywait.h"
#include "ui/errorbox.h"
#include "ui/labelededit.h"
#include "ui/messagebox.h"
#include "ui/opendialog.h"
#include "ui/placement.h"
#include "ui/qtstrings.h"
#include "ui/statusbar.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TForm1 *Form1 = nullptr;

namespace {

using korvani::fromUtf8;

void place(QWidget &widget, const korvani::Rect &rect)
{
    widget.setGeometry(rect.left, rect.top, rect.width, rect.height);
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
{
    // The run and the rest of the program find the window here while it is still being built.
    Form1 = this;
    try {
        setWindowTitle(fromUtf8(korvani::kApplicationTitle));
        buildControls();
        buildMenu();
        setFixedSize(kClientWidth, MainMenu1->heightForWidth(kClientWidth) + kClientHeight);
        FormCreate(this);
    } catch (...) {
        Form1 = nullptr;
        throw;
    }
}

TForm1::~TForm1()
{
    m_run.reset();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::buildControls()
{
    auto *client = new QWidget(this);
    client->setFixedSize(kClientWidth, korvani::kStatusBar1Rect.top);
    setCentralWidget(client);

    Button1 = new QPushButton(fromUtf8(korvani::kButton1Caption), client);
    place(*Button1, korvani::kButton1Rect);
    Button1->setAccessibleName(Button1->text());

    LabeledEdit1 = new korvani::LabeledEdit(fromUtf8(korvani::kEditLabelCaption), client);
    place(*LabeledEdit1, korvani::kLabeledEdit1Rect);

    CheckBox1 = new QCheckBox(fromUtf8(korvani::kCheckBox1Caption), client);
    CheckBox1->move(korvani::kCheckBox1Rect.left, korvani::kCheckBox1Rect.top);
    CheckBox1->adjustSize();
    CheckBox1->setAccessibleName(CheckBox1->text());

    StatusBar1 = new korvani::StatusBar(this);
    StatusBar1->setFixedHeight(korvani::kStatusBar1Rect.height);
    setStatusBar(StatusBar1);

    OpenDialog1 = new korvani::OpenDialog(this);

    setTabOrder(Button1, LabeledEdit1);
    setTabOrder(LabeledEdit1, CheckBox1);

    connect(Button1, &QPushButton::clicked, this,
            korvani::guarded(this, [this] { Button1Click(Button1); }));
    // textEdited comes only from the user's own changes, never from the program's.
    connect(LabeledEdit1, &QLineEdit::textEdited, this,
            korvani::guarded(this, [this] { LabeledEdit1Change(LabeledEdit1); }));
    connect(LabeledEdit1, &QLineEdit::textChanged, this, korvani::guarded(this, [this] {
                if (!m_run) {
                    m_searchText = LabeledEdit1->text().toUtf8();
                }
            }));
}

void TForm1::buildMenu()
{
    MainMenu1 = menuBar();
    // A menu bar moved out of the window would change the window's layout.
    MainMenu1->setNativeMenuBar(false);
    MainMenu1->setAccessibleName(QStringLiteral("Menüleiste"));
    // The items stand in the bar in the reverse order of their numbers.
    MenuItem3 = MainMenu1->addAction(fromUtf8(korvani::kMenuItem3Caption));
    MenuItem2 = MainMenu1->addAction(fromUtf8(korvani::kMenuItem2Caption));
    MenuItem1 = MainMenu1->addAction(fromUtf8(korvani::kMenuItem1Caption));
    connect(MenuItem1, &QAction::triggered, this,
            korvani::guarded(this, [this] { MenuItem1Click(MenuItem1); }));
    connect(MenuItem2, &QAction::triggered, this,
            korvani::guarded(this, [this] { MenuItem2Click(MenuItem2); }));
    connect(MenuItem3, &QAction::triggered, this,
            korvani::guarded(this, [this] { MenuItem3Click(MenuItem3); }));
}

void TForm1::Button1Click([[maybe_unused]] QObject *Sender)
{
    if (m_run) {
        return; // a click that reached the button during a run, from assistive technology
    }
    m_run = std::make_unique<korvani::BusyWait>(*this);
    korvani::runLineRemoval(*this);
    const bool closeRequested = m_run->closeRequested();
    m_run.reset();
    m_searchText = LabeledEdit1->text().toUtf8();
    if (closeRequested) {
        close();
    }
}

void TForm1::FormCreate([[maybe_unused]] QObject *Sender)
{
    Button1->setEnabled(false);
}

void TForm1::LabeledEdit1Change([[maybe_unused]] QObject *Sender)
{
    Button1->setEnabled(true);
}

void TForm1::MenuItem1Click([[maybe_unused]] QObject *Sender)
{
    if (m_run) {
        return;
    }
    showMessage(korvani::copyrightNotice());
}

void TForm1::MenuItem2Click([[maybe_unused]] QObject *Sender)
{
    if (m_run) {
        return;
    }
    showMessage(korvani::kHelpText);
}

void TForm1::MenuItem3Click([[maybe_unused]] QObject *Sender)
{
    if (m_run) {
        return;
    }
    // The loop stops behind the events already waiting, which are still handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

std::string_view TForm1::readSearchText()
{
    return {m_searchText.constData(), static_cast<std::size_t>(m_searchText.size())};
}

bool TForm1::readCaseFlag()
{
    return CheckBox1->isChecked();
}

namespace {

// A dialog or message box of a run: it gets every event and the normal cursor while it is up.
class ModalScope
{
public:
    explicit ModalScope(korvani::BusyWait *run) : m_run(run)
    {
        if (m_run) {
            m_run->modalBegins();
        }
    }
    ~ModalScope()
    {
        if (m_run) {
            m_run->modalEnds();
        }
    }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;

private:
    korvani::BusyWait *m_run;
};

} // namespace

bool TForm1::chooseFile(std::string &path)
{
    path.clear();
    const ModalScope modal(m_run.get());
    if (!OpenDialog1->execute(this)) {
        return false;
    }
    path = OpenDialog1->fileName();
    return true;
}

void TForm1::setStatusText(std::string_view text)
{
    StatusBar1->setSimpleText(text);
}

void TForm1::repaintStatusBarNow()
{
    const bool pending = StatusBar1->hasPendingText();
    StatusBar1->repaintNow();
    // Once per display frame at most, as the paints are paced: the walk's chance to answer.
    if (m_run && pending && !StatusBar1->hasPendingText()) {
        m_run->answerSystem();
    }
}

void TForm1::repaintMainWindowNow()
{
    repaint();
    if (m_run) {
        m_run->answerSystem();
    }
}

void TForm1::showMessage(std::string_view text)
{
    const ModalScope modal(m_run.get());
    korvani::showMessageBox(text, this);
}

void TForm1::disableButton()
{
    Button1->setEnabled(false);
}

void TForm1::waitWhile(const std::function<void()> &work)
{
    // The countdown's last text, which the pacing may have held back, shows while the work goes.
    StatusBar1->repaintPending();
    if (m_run) {
        m_run->waitWhile(work);
    } else {
        work();
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        // The whole desktop, across every screen, with the window's size inside its frame.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            move(korvani::centredTopLeft(screen->virtualGeometry(), size()));
        }
    }
    QMainWindow::showEvent(event);
}
