// The program's message box: its parts, how it closes, where it stands and how it lays out its
// lines.

#include "ui/messagebox.h"
#include "ui/modalwatch.h"
#include "ui/placement.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

using korvani::MessageDialog;
using korvani::test::onNextModal;

namespace {

// Picks the first child label that has text. A label showing a pixmap has an empty text, so the
// icon is passed over. Gives null when no label has text, and the callers use the result
// unchecked.
QLabel *messageLabel(MessageDialog *box)
{
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            return label;
        }
    }
    return nullptr;
}

} // namespace

// Two ways of running the box are used here. Where it blocks, the checks are queued with
// onNextModal beforehand and run inside the box's own event loop. Where only texts or sizes
// matter, the box is built directly and, for sizes, shown without blocking and measured once
// exposed.
class MessageBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void showsIconTextAndOneDefaultButtonWithFocus()
    {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        bool seen = false;
        onNextModal<MessageDialog>([&](MessageDialog *box) {
            // A failed check returns from this lambda at once. The guard still closes the box
            // then; without it showMessageBox would go on waiting.
            const auto closeAnyway = qScopeGuard([box] { box->close(); });
            // Stays false if showMessageBox returns without ever having shown a MessageDialog, in
            // which case none of the checks below would have run.
            seen = true;
            QCOMPARE(box->windowTitle(), QString("Korvani"));
            QVERIFY(box->isModal());
            const auto buttons = box->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->text(), QString("&OK"));
            QVERIFY(buttons.first()->isDefault());
            // Focus arrives through window system events after the box is up, so it is polled for,
            // not compared once.
            QTRY_COMPARE(QApplication::focusWidget(), buttons.first());
            bool hasIcon = false;
            for (const QLabel *label : box->findChildren<QLabel *>()) {
                hasIcon = hasIcon || !label->pixmap().isNull();
            }
            QVERIFY(hasIcon);
            QCOMPARE(messageLabel(box)->text(), QString("Hallo"));
            QCOMPARE(box->minimumSize(), box->maximumSize()); // cannot be resized
            QVERIFY(!box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            // Both sides count the window frame: pos() is the frame's corner, so the size must
            // come from frameGeometry() and not from size().
            QCOMPARE(box->pos(), korvani::centredTopLeft(box->screen()->geometry(),
                                                         box->frameGeometry().size()));
        });
        // Blocks until the box is closed, so the handler above runs within this call and its
        // references to locals stay valid.
        korvani::showMessageBox("Hallo", &owner);
        QVERIFY(seen);
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button clicked") << "click";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Return") << "return";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
        QTest::newRow("Space on the focused button") << "space";
    }

    void closes()
    {
        QFETCH(QString, how);
        bool acted = false;
        onNextModal<MessageDialog>([&](MessageDialog *box) {
            acted = true;
            QPushButton *ok = box->findChild<QPushButton *>();
            // Keys are sent only once the button has the focus, so that each row starts from the
            // state a user would meet.
            QTRY_COMPARE(QApplication::focusWidget(), ok);
            if (how == "click") {
                QTest::mouseClick(ok, Qt::LeftButton);
            } else if (how == "enter") {
                // Enter, Return and Escape go to the box itself, which tests the dialog's own key
                // handling. Space goes to the button, since it is the button that reacts to it.
                QTest::keyClick(box, Qt::Key_Enter);
            } else if (how == "return") {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (how == "escape") {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (how == "space") {
                QTest::keyClick(ok, Qt::Key_Space);
            } else {
                QWindow *window = box->windowHandle();
                QVERIFY(window != nullptr);
                QVERIFY(window->close()); // what the window manager does for the close box
            }
        });
        MessageDialog box("Hallo");
        // Should the box stay up, this ends its loop, so the test fails instead of hanging.
        bool forced = false;
        // With the box as context object, the timer is dropped if the box is destroyed first. It
        // also ends the loop when a check in the handler fails before anything was pressed.
        QTimer::singleShot(5000, &box, [&] {
            forced = true;
            box.done(QDialog::Rejected);
        });
        box.exec();
        QVERIFY(acted);
        QVERIFY2(!forced, "the box did not close");
    }

    void everyCarriageReturnStartsALine_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("lone CR") << QByteArray("eins\rzwei") << QStringList{"eins", "zwei"};
        // Taken as two breaks, this pair would give "eins", "", "zwei", as the next row expects
        // for two lone CRs.
        QTest::newRow("CR LF is one break")
            << QByteArray("eins\r\nzwei") << QStringList{"eins", "zwei"};
        QTest::newRow("two lone CRs")
            << QByteArray("eins\r\rzwei") << QStringList{"eins", "", "zwei"};
        QTest::newRow("LF") << QByteArray("eins\nzwei") << QStringList{"eins", "zwei"};
        // The hex escapes end where they do because neither "s" nor the closing quote is a hex
        // digit. A letter from a to f right after one would be read as part of it.
        QTest::newRow("umlauts stay")
            << QByteArray("l\xc3\xb6scht\r\xc3\x9f") << QStringList{"löscht", "ß"};
        QTest::newRow("markup shown as it is")
            << QByteArray("Konnte die Datei (<b>x</b>) nicht finden.")
            << QStringList{"Konnte die Datei (<b>x</b>) nicht finden."};
    }

    void everyCarriageReturnStartsALine()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, lines);
        // The size is passed along, so the view does not depend on a terminating zero. The bytes
        // belong to message, which outlives the box.
        const MessageDialog box(std::string_view(message.constData(), std::size_t(message.size())));
        // split keeps empty parts, so the blank line between two lone CRs is compared too.
        QCOMPARE(box.text().split('\n'), lines);
        // The markup row would pass the text comparison even if the label rendered the tags; the
        // plain text format is what keeps them visible. The cast only serves the helper's
        // non-const parameter.
        QCOMPARE(messageLabel(const_cast<MessageDialog *>(&box))->textFormat(), Qt::PlainText);
    }

    void wrapsAtHalfTheScreenWidth_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("wraps");
        // Three words make 14 characters, 200 words make 999 (800 letters and 199 spaces).
        QTest::newRow("short line") << 3 << false;
        QTest::newRow("long line") << 200 << true;
    }

    void wrapsAtHalfTheScreenWidth()
    {
        QFETCH(int, words);
        QFETCH(bool, wraps);
        QStringList text;
        for (int i = 0; i < words; ++i) {
            text << "Wort";
        }
        const QByteArray utf8 = text.join(' ').toUtf8();
        MessageDialog box(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QLabel *label = messageLabel(&box);
        const int halfScreen = box.screen()->geometry().width() / 2;
        const int lineHeight = label->fontMetrics().height();
        QVERIFY(label->width() <= halfScreen);
        if (wraps) {
            // Lines break between words, so the widest one may miss the limit by up to a word and
            // its space. With half a screen of 960 and "Wort " 40 wide, the label must measure 920
            // to 960.
            QVERIFY(label->width() >= halfScreen - label->fontMetrics().horizontalAdvance("Wort "));
            QVERIFY(label->height() >= 2 * lineHeight);
        } else {
            // Less than two line heights means one line, and the width check then shows that this
            // line is not cut off.
            QVERIFY(label->height() < 2 * lineHeight);
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text.join(' ')));
        }
        QVERIFY(box.width() <= box.screen()->geometry().width());
        box.close();
    }

    // A word wider than half the screen, a long path above all, wraps inside itself: every
    // character is drawn, each line within the text's width, and the text as high as its lines.
    void longWordStaysWholeAndReadable_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("word");
        QString path = "/tmp/";
        // Adds 295 letters, running through a to z again and again, to the five characters of
        // "/tmp/". There is no space or further slash where a line could break.
        for (int i = 0; path.size() < 300; ++i) {
            path.append(QChar(u'a' + i % 26));
        }
        QTest::newRow("300-character path, no spaces")
            << "Konnte die Datei (" + path + ") nicht finden." << path;
        QTest::newRow("the path alone") << path << path;
        // 320 characters but 640 bytes in UTF-8, so lengths counted in bytes would show up here.
        const QString umlauts = QString("äöüß").repeated(80);
        QTest::newRow("a long word of umlauts on a later line")
            << "Erste Zeile\r" + umlauts + " Ende" << umlauts;
    }

    void longWordStaysWholeAndReadable()
    {
        QFETCH(QString, message);
        QFETCH(QString, word);
        const QByteArray utf8 = message.toUtf8();
        MessageDialog box(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QLabel *label = messageLabel(&box);
        const QFontMetrics metrics = label->fontMetrics();
        const int width = label->contentsRect().width();
        QVERIFY(width <= box.screen()->geometry().width() / 2);
        // On a screen wide enough to hold the word, the checks below would prove nothing, so the
        // test fails there instead.
        QVERIFY(metrics.horizontalAdvance(word) > width); // the case at hand

        const QStringList lines = box.shownLines();
        // Line breaks are taken out of both sides, leaving only the characters themselves. A space
        // dropped at a wrap would therefore count as lost text.
        QCOMPARE(lines.join('\n').remove('\n'), box.text().remove('\n'));
        for (const QString &line : lines) {
            // A space at the end of a wrapped line may hang over the edge unseen, so it is not
            // measured.
            QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= width, qPrintable(line));
        }
        // No line can hold more than the text's width, so the word alone needs this many.
        const int wordLines = (metrics.horizontalAdvance(word) + width - 1) / width;
        // The division rounds up: a word 2100 wide in a text 960 wide gives (2100 + 959) / 960 = 3
        // lines.
        QVERIFY(lines.size() >= wordLines);
        QVERIFY(label->height() >= wordLines * metrics.height());
        // Stricter than the check before it when the message has lines besides those of the long
        // word, such as "Erste Zeile".
        QVERIFY(label->height() >= int(lines.size()) * metrics.height());
        QVERIFY(box.rect().contains(label->geometry()));
        box.close();
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MessageBoxTest)
#include "messagebox_test.moc"
