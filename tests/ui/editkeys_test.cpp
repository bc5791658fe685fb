// Keys with Alt, Ctrl or Meta in the search-text edit of the real window: they never type, the
// edit's own commands still work, and Alt alone still leads to the menu bar.

#include "ui/labelededit.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QTest>

#include <memory>

namespace {

// Presses and releases \p key with \p modifiers and the \p text that X11 gives such a key.
void press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, widget, key, text, modifiers);
}

} // namespace

class EditKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_window = std::make_unique<TForm1>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_edit = m_window->LabeledEdit1;
        QCOMPARE(QApplication::focusWidget(), m_edit);
        QTest::keyClicks(m_edit, "rot");
        QCOMPARE(m_edit->text(), QString("rot"));
    }

    void cleanup() { m_window.reset(); }

    void commandKeysTypeNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        const Qt::KeyboardModifiers alt = Qt::AltModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("Alt+D") << int(Qt::Key_D) << alt << "d";
        QTest::newRow("Alt+E") << int(Qt::Key_E) << alt << "e";
        QTest::newRow("Alt+Shift+D") << int(Qt::Key_D) << (alt | Qt::ShiftModifier) << "D";
        QTest::newRow("Alt+ö") << int(Qt::Key_Odiaeresis) << alt << "ö";
        QTest::newRow("Alt+1") << int(Qt::Key_1) << alt << "1";
        QTest::newRow("Alt+Space") << int(Qt::Key_Space) << alt << " ";
        QTest::newRow("Alt+keypad 5") << int(Qt::Key_5) << (alt | Qt::KeypadModifier) << "5";
        QTest::newRow("Ctrl+ö") << int(Qt::Key_Odiaeresis) << ctrl << "ö";
        QTest::newRow("Ctrl+Alt+D") << int(Qt::Key_D) << (ctrl | alt) << "d";
        QTest::newRow("Ctrl+Alt+ö") << int(Qt::Key_Odiaeresis) << (ctrl | alt) << "ö";
        QTest::newRow("Meta+D") << int(Qt::Key_D) << Qt::KeyboardModifiers(Qt::MetaModifier) << "d";
    }

    void commandKeysTypeNothing()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        press(m_edit, Qt::Key(key), modifiers, text);
        QCOMPARE(m_edit->text(), QString("rot"));
        QCOMPARE(m_edit->cursorPosition(), 3);
    }

    // The same keys without a command modifier type as ever.
    void plainAndShiftedKeysType()
    {
        press(m_edit, Qt::Key_D, Qt::NoModifier, "d");
        press(m_edit, Qt::Key_E, Qt::ShiftModifier, "E");
        press(m_edit, Qt::Key_Odiaeresis, Qt::NoModifier, "ö");
        press(m_edit, Qt::Key_5, Qt::KeypadModifier, "5");
        QCOMPARE(m_edit->text(), QString("rotdEö5"));
    }

    // The edit's commands go by the key, so they work whatever text comes with it.
    void editCommandsStillWork()
    {
        press(m_edit, Qt::Key_Left, Qt::ControlModifier, QString());
        QCOMPARE(m_edit->cursorPosition(), 0);
        press(m_edit, Qt::Key_A, Qt::ControlModifier, "a");
        QCOMPARE(m_edit->selectedText(), QString("rot"));
        press(m_edit, Qt::Key_C, Qt::ControlModifier, "c");
        QCOMPARE(QApplication::clipboard()->text(), QString("rot"));
        press(m_edit, Qt::Key_End, Qt::NoModifier, QString());
        press(m_edit, Qt::Key_V, Qt::ControlModifier, "v");
        QCOMPARE(m_edit->text(), QString("rotrot"));
        press(m_edit, Qt::Key_Z, Qt::ControlModifier, "z");
        QCOMPARE(m_edit->text(), QString("rot"));
    }

    // Alt pressed and let go alone hands the keyboard to the menu bar; the arrow keys then walk
    // its commands and the edit keeps its text.
    void altAloneThenArrowsReachTheMenu()
    {
        QTest::keyClick(m_edit, Qt::Key_Alt);
        QCOMPARE(m_window->MainMenu1->activeAction(), m_window->MenuItem3);
        QWidget *menu = QApplication::focusWidget();
        QCOMPARE(menu, m_window->MainMenu1);
        QTest::keyClick(menu, Qt::Key_Right);
        QCOMPARE(m_window->MainMenu1->activeAction(), m_window->MenuItem2);
        QTest::keyClick(menu, Qt::Key_Right);
        QCOMPARE(m_window->MainMenu1->activeAction(), m_window->MenuItem1);
        QTest::keyClick(menu, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), m_edit);
        QCOMPARE(m_edit->text(), QString("rot"));
    }

private:
    std::unique_ptr<TForm1> m_window;
    korvani::LabeledEdit *m_edit = nullptr;
};

QTEST_MAIN(EditKeysTest)
#include "editkeys_test.moc"
