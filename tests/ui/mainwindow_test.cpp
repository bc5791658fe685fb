// The main window on real widgets: its initial state, layout, keyboard order, menu, messages,
// and whole runs through it with the file dialog stood in for.

#include "common/texts.h"
#include "support/qtfiles.h"
#include "ui/application.h"
#include "ui/fakefiledialog.h"
#include "ui/labelededit.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/modalwatch.h"
#include "ui/namechanges.h"
#include "ui/statusbar.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvani::MessageDialog;
using korvani::test::FakeFileDialog;
using korvani::test::ModalCloser;
using korvani::test::NameChanges;
using korvani::test::readAll;
using korvani::test::writeAll;

namespace {

// Types \p text into \p widget as a keyboard would, umlauts too.
void typeText(QWidget *widget, const QString &text)
{
    // Each UTF-16 unit goes out as its own press and release under Qt::Key_unknown, so what gets
    // typed is carried by the event's text alone. A character beyond the basic plane would arrive
    // as two separate halves.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
}

// An object without an accessible interface gives an empty string, so a comparison with an
// expected name fails as a normal test failure instead of reading through a null pointer.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// A window whose message box fails, as any handler's work may.
class FailingForm final : public TForm1
{
public:
    // Chooses what showMessage throws: true for an exception that carries a text, false for a bare
    // int that carries none. Set it before the menu is used.
    bool failsWithStandardException = true;

    // Throws without showing a box and ignores the text. A menu command that calls it therefore
    // fails in the middle of its handler, which is the case the test of failing handlers needs.
    void showMessage(std::string_view) override
    {
        if (failsWithStandardException) {
            throw std::runtime_error("Kein Speicher für die Meldung");
        }
        // An int is not a std::exception, so a handler that catches only that type would miss it.
        // The test expects the text "Unbekannter Fehler." for this case.
        throw 42;
    }
};

// What a message box showed, and the status bar while it was up.
struct Shown
{
    // Copied while the box is open, because the box may be gone by the time a test looks at the
    // text.
    QString text;
    QString statusText;
    // True if the status bar still had a text waiting to be painted while the box was up.
    bool statusPending = false;
};

} // namespace

// Each test function and data row gets a new window from init, with a fake file dialog and a
// closer that records every MessageDialog in m_messages and lets the run go on. The temporary
// folder belongs to the test object and is shared by all rows, so tests that reuse a file name
// remove the old output first. A click on Button1 returns when the run is over, which is why files
// and status can be checked right after it.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // The fake must be in place before any click on Button1, or the real dialog would be asked.
    // The closer comes last because its callback reads m_window.
    void init()
    {
        QVERIFY(m_folder.isValid());
        m_messages.clear();
        m_window = std::make_unique<TForm1>();
        m_dialog = korvani::test::standIn(*m_window->OpenDialog1);
        m_window->show();
        // The tests compare QApplication::focusWidget() and send keys to it, and keyboard focus
        // needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Runs while the box is still open, so the status bar is recorded as the user would see it
        // behind the message, not as it is after the run.
        m_closer = std::make_unique<ModalCloser<MessageDialog>>([this](MessageDialog *box) {
            m_messages.push_back({box->text(), m_window->StatusBar1->simpleText(),
                                  m_window->StatusBar1->hasPendingText()});
        });
    }

    void cleanup()
    {
        // The closer goes before the window, since its callback dereferences m_window.
        m_closer.reset();
        m_window.reset();
        // The global must be null again once the window is destroyed. This also holds after the
        // test that uses a FailingForm: that window is a local variable and is gone before cleanup
        // runs.
        QCOMPARE(Form1, nullptr);
    }

    void isForm1WhileItLives() { QCOMPARE(Form1, m_window.get()); }

    void startsReadyForTyping()
    {
        QVERIFY(!m_window->Button1->isEnabled());
        QCOMPARE(m_window->LabeledEdit1->text(), QString());
        QVERIFY(m_window->LabeledEdit1->isEnabled());
        QCOMPARE(QApplication::focusWidget(), m_window->LabeledEdit1);
        QVERIFY(!m_window->CheckBox1->isChecked());
        QVERIFY(!m_window->CheckBox1->isTristate());
        QCOMPARE(m_window->StatusBar1->simpleText(), QString());
        QCOMPARE(m_window->windowTitle(), QString("Korvani"));
    }

    // The strings in this column are matched by the if chain in the test. A new row needs a branch
    // of its own there, otherwise no edit is made and the final check fails.
    void everyEditEnablesTheButton_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("typing") << "type";
        QTest::newRow("typing, then deleting it again") << "type-delete";
        QTest::newRow("Backspace") << "backspace";
        QTest::newRow("cutting") << "cut";
        QTest::newRow("pasting") << "paste";
        QTest::newRow("undoing") << "undo";
    }

    // Typing "ab" already enables the button, so FormCreate is called to disable it again. The
    // final check then depends on the edit of the row alone.
    void everyEditEnablesTheButton()
    {
        QFETCH(QString, edit);
        korvani::LabeledEdit *field = m_window->LabeledEdit1;
        QTest::keyClicks(field, "ab");
        m_window->FormCreate(m_window.get()); // disabled again, with text in the edit
        QVERIFY(!m_window->Button1->isEnabled());

        if (edit == "type") {
            QTest::keyClicks(field, "c");
        } else if (edit == "type-delete") {
            // FormCreate follows the clearing, so the button is known to be disabled whatever
            // clear() did to it.
            field->clear();
            m_window->FormCreate(m_window.get());
            QTest::keyClick(field, Qt::Key_X);
            QTest::keyClick(field, Qt::Key_Backspace);
            // The text is empty again, just as before the two keys, and the button must still end
            // up enabled: the edit counts, not the content it leaves.
            QCOMPARE(field->text(), QString());
        } else if (edit == "backspace") {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (edit == "cut") {
            field->selectAll();
            QTest::keySequence(field, QKeySequence::Cut);
        } else if (edit == "paste") {
            QGuiApplication::clipboard()->setText("xyz");
            QTest::keySequence(field, QKeySequence::Paste);
            // The paste lands at the cursor behind "ab", so only the end of the text is compared.
            QVERIFY(field->text().endsWith("xyz"));
        } else if (edit == "undo") {
            QTest::keySequence(field, QKeySequence::Undo);
            // How much one undo takes back is left open; it is enough that the text is no longer
            // "ab".
            QVERIFY(field->text() != "ab");
        }
        QVERIFY(m_window->Button1->isEnabled());
    }

    // A text set by code must not count as a user's edit: the button stays disabled, although
    // readSearchText already returns the new text.
    void programChangesLeaveTheButtonAlone()
    {
        m_window->LabeledEdit1->setText("vom Programm");
        QVERIFY(!m_window->Button1->isEnabled());
        QCOMPARE(m_window->readSearchText(), std::string_view("vom Programm"));
    }

    void searchTextIsReadAsUtf8()
    {
        typeText(m_window->LabeledEdit1, "Grüße ä");
        // The literal is split after \x9f because the following e is a hex digit and would be read
        // as part of the escape. The bytes are c3 bc for ü, c3 9f for ß and c3 a4 for ä.
        QCOMPARE(m_window->readSearchText(), std::string_view("Gr\xc3\xbc\xc3\x9f"
                                                              "e \xc3\xa4"));
        QTest::mouseClick(m_window->CheckBox1, Qt::LeftButton);
        QVERIFY(m_window->readCaseFlag());
    }

    // QLineEdit stops at 32767 characters by default. The first row pastes 32768; the last types 2
    // and pastes 32767, 32769 in all, so the paste alone would fit but the whole would not.
    void longSearchTextIsKeptWhole_data()
    {
        QTest::addColumn<QString>("typedFirst");
        QTest::addColumn<int>("pastedLength");
        QTest::newRow("one past Qt's default cap") << QString() << 32768;
        QTest::newRow("a hundred thousand characters") << QString() << 100000;
        QTest::newRow("pasted behind typed text, past the cap") << "ab" << 32767;
    }

    void longSearchTextIsKeptWhole()
    {
        QFETCH(QString, typedFirst);
        QFETCH(int, pastedLength);
        QString pasted;
        for (int i = 0; i < pastedLength; ++i) {
            // Runs through a to z and starts over: index 25 gives z, index 26 gives a again. A
            // missing or misplaced piece then shows in the comparison of the text, not just in its
            // length.
            pasted.append(QChar(u'a' + i % 26));
        }
        QTest::keyClicks(m_window->LabeledEdit1, typedFirst);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keySequence(m_window->LabeledEdit1, QKeySequence::Paste);
        const QString whole = typedFirst + pasted;
        // Compared before the text itself, so that a cut text is reported as two numbers first.
        QCOMPARE(m_window->LabeledEdit1->text().size(), whole.size());
        QCOMPARE(m_window->LabeledEdit1->text(), whole);
        const QByteArray utf8 = whole.toUtf8();
        // The view points into utf8, so that array has to be a named variable that lives through
        // the comparison.
        QCOMPARE(m_window->readSearchText(),
                 std::string_view(utf8.constData(), std::size_t(utf8.size())));
        QVERIFY(m_window->Button1->isEnabled());
    }

    // Each row lists where three Tabs lead when starting from the edit. With the button disabled
    // the ring has two stops, so the third Tab is back at the check box; with it enabled the third
    // Tab closes the ring at the edit.
    void tabOrderSkipsTheDisabledButton_data()
    {
        QTest::addColumn<bool>("buttonEnabled");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("button disabled") << false << QStringList{"check", "edit", "check"};
        QTest::newRow("button enabled") << true << QStringList{"check", "button", "edit"};
    }

    void tabOrderSkipsTheDisabledButton()
    {
        QFETCH(bool, buttonEnabled);
        QFETCH(QStringList, order);
        // Sets the state directly, without typing, so the text plays no part in the order.
        m_window->Button1->setEnabled(buttonEnabled);
        const auto nameOf = [this](QWidget *widget) {
            if (widget == m_window->Button1) {
                return QString("button");
            }
            if (widget == m_window->LabeledEdit1) {
                return QString("edit");
            }
            if (widget == m_window->CheckBox1) {
                return QString("check");
            }
            // A stop that is not expected appears under its class name, or as "none", so the
            // failed comparison shows where the focus went.
            return QString("other: ") + (widget ? widget->metaObject()->className() : "none");
        };
        m_window->LabeledEdit1->setFocus();
        QStringList visited;
        for (int i = 0; i < order.size(); ++i) {
            // The key goes to whichever widget has the focus now, as it would from a keyboard;
            // sending each Tab to the edit would not walk the ring.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << nameOf(QApplication::focusWidget());
        }
        QCOMPARE(visited, order);
    }

    // The bar shows the items in falling order of their numbers: MenuItem3, MenuItem2, MenuItem1.
    // Other tests address the commands by these positions, 0 to 2.
    void menuBarHoldsThreeCommands()
    {
        const QList<QAction *> actions = m_window->MainMenu1->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0], m_window->MenuItem3);
        QCOMPARE(actions[1], m_window->MenuItem2);
        QCOMPARE(actions[2], m_window->MenuItem1);
        QStringList captions;
        for (QAction *action : actions) {
            captions << action->text();
            // Without a submenu, a click on the entry triggers the command itself.
            QCOMPARE(action->menu(), nullptr);
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(action->isEnabled());
            QVERIFY(QKeySequence::mnemonic(action->text()).isEmpty());
        }
        QCOMPARE(captions, (QStringList{"Ende", "Info", "Copyright"}));
        // A native menu bar may be drawn outside the window. The tests that click at an entry's
        // rectangle and the layout test, which counts the bar's height, need it inside.
        QVERIFY(!m_window->MainMenu1->isNativeMenuBar());
        QCOMPARE(m_window->MainMenu1->parentWidget(), m_window.get());
    }

    void menuCommandsShowTheirTexts_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Info")
            << 1
            << QStringList{
                   "Dieses Programm ist FREEWARE und löscht OHNE Rückfrage ALLE Zeilen",
                   "in denen der eingegbene Text IRGENDWO vorhanden ist.",
                   "Die bereinigte Datei wir im Quellverzeichnis gespeichert und erhält ein "
                   "\"2\" an die Extention angehängt."};
        QTest::newRow("Copyright")
            << 2 << QStringList{"© The Korvani authors 2026", "korvani@example.org"};
    }

    void menuCommandsShowTheirTexts()
    {
        QFETCH(int, position);
        QFETCH(QStringList, lines);
        QMenuBar *bar = m_window->MainMenu1;
        QAction *item = bar->actions().at(position);
        // Each pick shows one box; the next pick can come once it is closed.
        for (int pick = 1; pick <= 2; ++pick) {
            // Clicks the middle of the entry's rectangle, so the command is reached through the
            // menu bar's own mouse handling and not by triggering the action.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
            QTRY_COMPARE(m_messages.size(), std::size_t(pick));
            // Splitting at line feeds also checks that the box received them as line breaks; a
            // text that still held carriage returns would come out as one line.
            QCOMPARE(m_messages.back().text.split('\n'), lines);
        }
    }

    // The exception is reported at the handler's own connection: the error box comes up, the
    // rest of the signal's work is done, and the program goes on.
    void failingHandlerIsReportedAndTheProgramGoesOn_data()
    {
        // The last column holds the text of the error box; the test puts the window title
        // "Korvani: " in front of it. The rows cover both commands and both kinds of exception.
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("standardException");
        QTest::addColumn<QString>("reported");
        QTest::newRow("Info, a failure with a message")
            << 1 << true << "Kein Speicher für die Meldung";
        QTest::newRow("Copyright, a failure with a message")
            << 2 << true << "Kein Speicher für die Meldung";
        QTest::newRow("Info, a failure without a message") << 1 << false << "Unbekannter Fehler.";
    }

    void failingHandlerIsReportedAndTheProgramGoesOn()
    {
        QFETCH(int, position);
        QFETCH(bool, standardException);
        QFETCH(QString, reported);
        // The window made by init is removed first, so that the FailingForm is the one TForm1
        // alive. The closer has to go before it, and cleanup later resets two empty pointers,
        // which does nothing.
        m_closer.reset();
        m_window.reset();
        FailingForm window;
        window.failsWithStandardException = standardException;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList boxes;
        // The error report is watched as a QMessageBox, unlike the program's own messages, which
        // the closer of init watches as MessageDialog.
        ModalCloser<QMessageBox> closer([&](QMessageBox *box) {
            boxes << box->windowTitle() + ": " + box->text();
            for (QAbstractButton *button : box->buttons()) {
                // The ampersand is part of the button's text, where it marks the mnemonic;
                // comparing with "Weiter" would never match.
                if (button->text() == "&Weiter") {
                    button->click();
                }
            }
        });
        QAction *item = window.MainMenu1->actions().at(position);
        int laterHandlers = 0;
        // Qt calls slots in the order they were connected, so this one runs after those connected
        // while the window was built. It counts up only if the exception did not break off the
        // rest of the signal.
        connect(item, &QAction::triggered, this, [&] { ++laterHandlers; });

        QMenuBar *bar = window.MainMenu1;
        // The second pick shows that the first failure left the menu usable. Both counters must
        // equal the number of picks, so one failure gives exactly one box.
        for (int pick = 1; pick <= 2; ++pick) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
            QTRY_COMPARE(boxes.size(), pick);
            QCOMPARE(boxes.last(), "Korvani: " + reported);
            QCOMPARE(laterHandlers, pick);
        }
        // Typing still enables the button, so the window's other handlers work after two failures.
        QTest::keyClicks(window.LabeledEdit1, "weiter");
        QVERIFY(window.Button1->isEnabled());
        QCOMPARE(window.readSearchText(), std::string_view("weiter"));
    }

    void helpTextIsItsExactBytes()
    {
        // Calls the handler directly. It returns once the box is closed, so the message can be
        // counted without waiting.
        m_window->MenuItem2Click(m_window->MenuItem2);
        QCOMPARE(m_messages.size(), std::size_t(1));
        const QByteArray shown = m_messages[0].text.toUtf8();
        const QByteArray expected =
            "Dieses Programm ist FREEWARE und l\xc3\xb6scht OHNE R\xc3\xbc"
            "ckfrage ALLE Zeilen\r"
            "in denen der eingegbene Text IRGENDWO vorhanden ist.\r"
            "Die bereinigte Datei wir im Quellverzeichnis gespeichert und erh\xc3\xa4lt ein "
            "\"2\" an die Extention angeh\xc3\xa4ngt.";
        // Pins the length of the expected bytes themselves, so that a slip in the split literal
        // above is noticed before anything is compared with it.
        QCOMPARE(expected.size(), 227);
        // The constant separates its lines with carriage returns, and the box shows line feeds in
        // their place. The copy is needed because replace works in place and expected is used once
        // more below.
        QCOMPARE(shown, QByteArray(expected).replace('\r', '\n'));
        const std::string_view help = korvani::kHelpText;
        QCOMPARE(QByteArray(help.data(), qsizetype(help.size())), expected);
    }

    void layoutIsFixed()
    {
        TForm1 &window = *m_window;
        const QWidget *client = window.centralWidget();
        // The height of the menu bar depends on style and font, so it is measured and the other
        // positions are given relative to it.
        const int menuHeight = window.MainMenu1->height();
        QCOMPARE(window.MainMenu1->geometry(), QRect(0, 0, 400, menuHeight));
        // The 191 pixels below the menu bar are 171 for the client area and 20 for the status bar.
        QCOMPARE(window.size(), QSize(400, menuHeight + 191));
        QCOMPARE(client->geometry(), QRect(0, menuHeight, 400, 171));
        // With the minimum and the maximum both equal to the size, the window cannot be resized.
        QCOMPARE(window.minimumSize(), window.size());
        QCOMPARE(window.maximumSize(), window.size());

        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));

        // The client area starts below the menu bar; the status bar closes it at the bottom.
        const QRect bar = window.StatusBar1->geometry().translated(0, -menuHeight);
        QCOMPARE(bar, QRect(0, 171, 400, 20));
        QVERIFY(!window.StatusBar1->isSizeGripEnabled());
        QVERIFY(window.StatusBar1->findChildren<QSizeGrip *>().isEmpty());
    }

    // Positions are relative to the central widget, which begins below the menu bar. A size of 0
    // by 0 stands for a control that takes its size from its caption.
    void controlsStandWhereTheLayoutPutsThem_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Button1") << "Button1" << QRect(16, 128, 336, 25);
        QTest::newRow("LabeledEdit1") << "LabeledEdit1" << QRect(16, 48, 336, 21);
        QTest::newRow("CheckBox1") << "CheckBox1" << QRect(16, 88, 0, 0);
    }

    void controlsStandWhereTheLayoutPutsThem()
    {
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        // The check box is the fallback for any name without a branch below, so a new row for
        // another control needs a branch here.
        QWidget *widget = m_window->CheckBox1;
        if (control == "Button1") {
            widget = m_window->Button1;
        } else if (control == "LabeledEdit1") {
            widget = m_window->LabeledEdit1;
        }
        QCOMPARE(widget->parentWidget(), m_window->centralWidget());
        QCOMPARE(widget->pos(), geometry.topLeft());
        if (geometry.isEmpty()) { // sizes itself to its caption
            QCOMPARE(widget->size(), widget->sizeHint());
        } else {
            QCOMPARE(widget->size(), geometry.size());
        }
        QVERIFY(widget->isVisible());
    }

    void labelStandsAboveTheEdit()
    {
        const korvani::LabeledEdit *edit = m_window->LabeledEdit1;
        const QLabel *label = edit->EditLabel;
        QCOMPARE(label->text(), QString("Text in der zu löschenden Zeile"));
        // The label is the edit's sibling, not its child. Qt would not move or hide it along with
        // the edit, so the checks at the end of this test cover that it follows.
        QCOMPARE(label->parentWidget(), edit->parentWidget());
        QCOMPARE(label->x(), edit->x());
        QCOMPARE(label->y() + label->height() + 3, edit->y());
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->isVisible());

        m_window->LabeledEdit1->move(30, 100);
        // The label keeps its gap of 3 pixels: with a height of 15, for example, it would stand at
        // y = 100 - 3 - 15 = 82.
        QCOMPARE(label->pos(), QPoint(30, 100 - 3 - label->height()));
        m_window->LabeledEdit1->hide();
        QVERIFY(!label->isVisible());
        m_window->LabeledEdit1->show();
        QVERIFY(label->isVisible());
    }

    void captions()
    {
        QCOMPARE(m_window->Button1->text(), QString("Datei auswählen"));
        QCOMPARE(m_window->CheckBox1->text(), QString("Gross-/ Kleinschreibung beachten"));
        QVERIFY(!m_window->Button1->isDefault());
    }

    void isCentredOnTheWholeDesktop()
    {
        // The virtual geometry spans all screens and need not begin at 0, hence the added x and y.
        // On a desktop 1920 pixels wide starting at 0, the window, 400 wide, stands at x = 760.
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        const QSize size = m_window->size();
        QCOMPARE(m_window->pos(), QPoint(desktop.x() + (desktop.width() - size.width()) / 2,
                                         desktop.y() + (desktop.height() - size.height()) / 2));
    }

    void everyControlHasAnAccessibleName_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("button") << "Button1"
                                << "Datei auswählen";
        QTest::newRow("edit takes its label's text") << "LabeledEdit1"
                                                     << "Text in der zu löschenden Zeile";
        QTest::newRow("label") << "EditLabel"
                               << "Text in der zu löschenden Zeile";
        QTest::newRow("check box") << "CheckBox1"
                                   << "Gross-/ Kleinschreibung beachten";
        QTest::newRow("menu bar") << "MainMenu1"
                                  << "Menüleiste";
        QTest::newRow("Ende") << "MenuItem3"
                              << "Ende";
        QTest::newRow("Info") << "MenuItem2"
                              << "Info";
        QTest::newRow("Copyright") << "MenuItem1"
                                   << "Copyright";
    }

    // Widgets are looked up directly. A name without a branch leaves object null and is taken for
    // a menu command, which is then searched for among the menu bar's accessible children.
    void everyControlHasAnAccessibleName()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        TForm1 &w = *m_window;
        QObject *object = nullptr;
        if (control == "Button1") {
            object = w.Button1;
        } else if (control == "LabeledEdit1") {
            object = w.LabeledEdit1;
        } else if (control == "EditLabel") {
            object = w.LabeledEdit1->EditLabel;
        } else if (control == "CheckBox1") {
            object = w.CheckBox1;
        } else if (control == "MainMenu1") {
            object = w.MainMenu1;
        }
        if (object != nullptr) {
            QCOMPARE(accessibleName(object), name);
            return;
        }
        // Menu commands are reached through the menu bar's children.
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(w.MainMenu1);
        QVERIFY(bar != nullptr);
        QStringList names;
        for (int i = 0; i < bar->childCount(); ++i) {
            names << bar->child(i)->text(QAccessible::Name);
        }
        // Any position will do here, as the order is checked elsewhere; on failure the names that
        // were found are printed.
        QVERIFY2(names.contains(name), qPrintable(names.join(", ")));
    }

    void runThroughTheWindow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        // Mixes all three line ends and leaves the last line without one. The five lines are
        // "eins", "ein Muster", "zwei", "MUSTER drei" and "vier"; the output ends every kept line
        // with CR LF, the last one too.
        const QByteArray input = "eins\r\nein Muster\nzwei\rMUSTER drei\r\nvier";
        QTest::newRow("case ignored")
            << "muster" << false << input << QByteArray("eins\r\nzwei\r\nvier\r\n");
        // Only "ein Muster" goes; "MUSTER drei" differs in case and stays.
        QTest::newRow("case respected")
            << "Muster" << true << input << QByteArray("eins\r\nzwei\r\nMUSTER drei\r\nvier\r\n");
        // Ignoring case does not extend to umlauts: "ä" removes "Bär" but leaves "BÄR".
        QTest::newRow("umlaut") << "ä" << false << QByteArray("Bär\nBÄR\nbar")
                                << QByteArray("BÄR\r\nbar\r\n");
        // An empty input gives an empty output, without a lone line end.
        QTest::newRow("empty file") << "x" << false << QByteArray() << QByteArray();
    }

    void runThroughTheWindow()
    {
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        const QString path = m_folder.filePath("liste.txt");
        QVERIFY(writeAll(path, input));
        // All rows use the same name in the shared folder, so an output left by an earlier row
        // could otherwise be taken for this one's.
        QFile::remove(path + "2");
        m_dialog->confirm(path);

        // Sent through typeText because one row types an umlaut.
        typeText(m_window->LabeledEdit1, text);
        if (matchCase) {
            QTest::mouseClick(m_window->CheckBox1, Qt::LeftButton);
        }
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);

        QCOMPARE(m_dialog->requests.size(), std::size_t(1));
        QCOMPARE(readAll(path + "2"), output);
        // The chosen file itself stays as it was; the result goes to the same path with "2"
        // appended.
        QCOMPARE(readAll(path), input);
        // A finished run leaves the button disabled until the next edit.
        QVERIFY(!m_window->Button1->isEnabled());
        QCOMPARE(m_window->StatusBar1->simpleText(), QString("Fertig."));
        QCOMPARE(m_messages.size(), std::size_t(0));
        // The event loop paints the final text.
        QTRY_VERIFY(!m_window->StatusBar1->hasPendingText());
    }

    // A screen reader hears the countdown as it is painted, once per display frame at most,
    // and "Fertig." at the end of every run.
    void screenReaderHearsTheRun_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << 1;
        QTest::newRow("a million lines") << 1000000;
    }

    void screenReaderHearsTheRun()
    {
        QFETCH(int, lines);
        const QString path = m_folder.filePath("vorgelesen.txt");
        // No line contains the search text, so every line is kept and the countdown covers the
        // whole file.
        QVERIFY(writeAll(path, QByteArray("Zeile\n").repeated(lines)));
        m_dialog->confirm(path);
        QTest::keyClicks(m_window->LabeledEdit1, "muster");
        // Starts listening after the typing and before the click, so that it hears the run alone.
        NameChanges heard(m_window->StatusBar1);

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        // The click returns after the run, so this is its full length. It sets the limit for the
        // texts heard: 160 ms would allow 160 / 16 + 2 = 12 of them.
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(m_window->StatusBar1->simpleText(), QString("Fertig."));
        // Waits, because the final text is announced when the event loop paints it, which may be
        // after the click has returned.
        QTRY_VERIFY(!heard.changes.empty() && heard.changes.back().name == "Fertig.");

        const QStringList names = heard.names();
        // Leaves out the last name, "Fertig.", so that what remains must be countdown texts only.
        const QStringList countdown = names.mid(0, names.size() - 1);
        QVERIFY2(!countdown.isEmpty(), "no countdown was heard");
        // The first text already counts one line as done: "Noch 999999" for a million lines. For a
        // single line it is "Noch 0", the first and the last text at once.
        QCOMPARE(countdown.first(), QString("Noch %1 Zeilen zu bearbeiten.").arg(lines - 1));
        for (const QString &name : countdown) {
            QVERIFY2(name.startsWith("Noch ") && name.endsWith(" Zeilen zu bearbeiten."),
                     qPrintable(name));
        }
        // One text per display frame of the run, the first at once, and the last ("Noch 0"),
        // which is painted before the save whenever it falls.
        QVERIFY2(countdown.size() <= elapsed / 16 + 2,
                 qPrintable(QString("%1 in %2 ms").arg(countdown.size()).arg(elapsed)));
        // Starts at 1 to compare each name with the one before it, including the step from the
        // countdown to "Fertig.".
        for (qsizetype i = 1; i < names.size(); ++i) {
            QVERIFY(names[i] != names[i - 1]); // each is a change
        }
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(m_window->StatusBar1);
        QCOMPARE(bar->role(), QAccessible::StatusBar);
        QCOMPARE(bar->text(QAccessible::Name), QString("Fertig."));
    }

    void clickWithEmptyTextDoesNothing()
    {
        // Typing a letter and deleting it enables the button while the text stays empty. Without
        // this the click would meet a disabled button and never reach the handler.
        QTest::keyClick(m_window->LabeledEdit1, Qt::Key_X);
        QTest::keyClick(m_window->LabeledEdit1, Qt::Key_Backspace);
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        QVERIFY(m_dialog->requests.empty());
        // The click ends before the dialog is asked, so button and status bar are left as they
        // were.
        QVERIFY(m_window->Button1->isEnabled());
        QCOMPARE(m_window->StatusBar1->simpleText(), QString());
        QCOMPARE(m_messages.size(), std::size_t(0));
    }

    void cancelledDialogChangesNothing()
    {
        const QString path = m_folder.filePath("vorher.txt");
        QVERIFY(writeAll(path, "a\n"));
        // Both answers are queued in advance and used in order: the first click gets the file, the
        // second the cancel.
        m_dialog->confirm(path);
        m_dialog->cancel();
        QTest::keyClicks(m_window->LabeledEdit1, "a");
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        QCOMPARE(m_window->StatusBar1->simpleText(), QString("Fertig."));
        // The first run has disabled the button, so one more edit is needed before the second
        // click can do anything.
        QTest::keyClick(m_window->LabeledEdit1, Qt::Key_B);

        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        QCOMPARE(m_dialog->requests.size(), std::size_t(2));
        QTRY_COMPARE(m_messages.size(), std::size_t(1));
        // A cancel is reported like a file that was not found, with nothing between the
        // parentheses because no name was chosen. The "Fertig." of the first run stays in the
        // status bar.
        QCOMPARE(m_messages[0].text, QString("Konnte die Datei () nicht finden."));
        QVERIFY(m_window->Button1->isEnabled());
        QCOMPARE(m_window->StatusBar1->simpleText(), QString("Fertig."));
    }

    // A failed run ends in its message, and the next run works as if nothing had happened.
    void programGoesOnAfterAFailure_data()
    {
        // The first column selects the setup in the test and is part of the file names. In the
        // message, %1 stands for the chosen path.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("buttonAfter");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<QString>("statusDuringMessage");
        QTest::newRow("not found: no such file")
            << "missing"
            << "Konnte die Datei (%1) nicht finden." << true << QString() << QString();
        QTest::newRow("not found: a folder chosen")
            << "folder"
            << "Konnte die Datei (%1) nicht finden." << true << QString() << QString();
        QTest::newRow("not found: dialog cancelled")
            << "cancel"
            << "Konnte die Datei () nicht finden." << true << QString() << QString();
        // Unlike the rows above, this one fails after the lines have been worked through: the
        // countdown has reached 0 when the box opens, and the run then ends with "Fertig." and a
        // disabled button.
        QTest::newRow("not saved: a folder at the output's name")
            << "unsaveable"
            << "Konnte die Datei (%1) nicht speichern." << false << QString("Fertig.")
            << QString("Noch 0 Zeilen zu bearbeiten.");
    }

    void programGoesOnAfterAFailure()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(bool, buttonAfter);
        QFETCH(QString, statusAfter);
        QFETCH(QString, statusDuringMessage);

        // The name contains the kind of failure, so the rows do not meet each other's files in the
        // shared folder.
        QString chosen = m_folder.filePath("fehler-" + failure + ".txt");
        QFile::remove(chosen);
        if (failure == "missing") {
            m_dialog->confirm(chosen);
        } else if (failure == "folder") {
            QVERIFY(QDir().mkpath(chosen));
            m_dialog->confirm(chosen);
        } else if (failure == "cancel") {
            m_dialog->cancel();
        } else {
            QVERIFY(writeAll(chosen, "eins\nzwei\nMuster\n"));
            // A folder where the output should go makes the save fail while the input can still be
            // read.
            QVERIFY(QDir().mkpath(chosen + "2"));
            m_dialog->confirm(chosen);
        }
        QTest::keyClicks(m_window->LabeledEdit1, "muster");
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);

        QCOMPARE(m_messages.size(), std::size_t(1));
        // Filling in the path only where there is a %1 matters for the cancelled dialog:
        // QString::arg on a text without a place marker prints a warning.
        QCOMPARE(m_messages[0].text, message.contains("%1") ? message.arg(chosen) : message);
        QCOMPARE(m_messages[0].statusText, statusDuringMessage);
        // The box's own event loop has painted the last countdown text.
        QVERIFY(!m_messages[0].statusPending);
        QCOMPARE(m_window->Button1->isEnabled(), buttonAfter);
        QCOMPARE(m_window->StatusBar1->simpleText(), statusAfter);
        if (failure == "unsaveable") {
            // A failed save must not touch the input file.
            QCOMPARE(readAll(chosen), QByteArray("eins\nzwei\nMuster\n"));
        }

        // The next run: a working file, after the edit the button may need.
        const QString good = m_folder.filePath("gut-" + failure + ".txt");
        QVERIFY(writeAll(good, "behalten\r\nein muster\r\n"));
        QFile::remove(good + "2");
        m_dialog->confirm(good);
        // Needed after the failed save, which leaves the button disabled. The letter and the
        // Backspace enable it and leave "muster" as the search text; after the other failures the
        // button is still enabled.
        if (!m_window->Button1->isEnabled()) {
            QTest::keyClick(m_window->LabeledEdit1, Qt::Key_X);
            QTest::keyClick(m_window->LabeledEdit1, Qt::Key_Backspace);
        }
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        // Still the one message of the failed run; the second run must not add another.
        QCOMPARE(m_messages.size(), std::size_t(1));
        QCOMPARE(readAll(good + "2"), QByteArray("behalten\r\n"));
        QVERIFY(!m_window->Button1->isEnabled());
        QCOMPARE(m_window->StatusBar1->simpleText(), QString("Fertig."));
        // The dialog now holds the path of the second run, not the one that failed.
        QCOMPARE(utf8Path(), good);
    }

    void secondRunOpensWhereTheFirstChose()
    {
        const QString path = m_folder.filePath("erste.txt");
        QVERIFY(writeAll(path, "x\n"));
        m_dialog->confirm(path);
        // The second dialog is cancelled, as the request is what counts: the fake records it
        // before it gives its answer.
        m_dialog->cancel();
        QTest::keyClicks(m_window->LabeledEdit1, "x");
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        // Enables the button again after the first run; that the search text becomes "xy" has no
        // effect on what is checked.
        QTest::keyClick(m_window->LabeledEdit1, Qt::Key_Y);
        QTest::mouseClick(m_window->Button1, Qt::LeftButton);
        QCOMPARE(m_dialog->requests.size(), std::size_t(2));
        // The folder is passed with a slash at its end, which QTemporaryDir::path() does not add.
        QCOMPARE(m_dialog->requests[1].initialFolder, m_folder.path() + '/');
        QCOMPARE(m_dialog->requests[1].proposedPath, path);
    }

private:
    // The dialog keeps the name as UTF-8 bytes in a std::string; it is converted here so that it
    // can be compared with the QString paths of the tests.
    QString utf8Path() const
    {
        const std::string &name = m_window->OpenDialog1->fileName();
        return QString::fromUtf8(name.data(), qsizetype(name.size()));
    }

    // Made once with the test object and kept across all tests, unlike the window, so files from
    // earlier tests and rows are still there.
    QTemporaryDir m_folder;
    std::unique_ptr<TForm1> m_window;
    // Not owned: the window's OpenDialog1 owns the fake, so this pointer is dangling from the
    // moment m_window is reset until init sets it again.
    FakeFileDialog *m_dialog = nullptr;
    // Declared after m_window, so that it is also destroyed before it if the test object goes away
    // with both still set.
    std::unique_ptr<ModalCloser<MessageDialog>> m_closer;
    // Filled by the closer's callback, in the order the boxes came up, and emptied by init for
    // each test.
    std::vector<Shown> m_messages;
};

// Supplies main with a QApplication and runs the private slots. The generated file has to be
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
