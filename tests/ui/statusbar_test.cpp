// The status bar's single text: what it paints, when, that it shows nothing else, and that
// assistive technology reads what it paints.

#include "namechanges.h"
#include "statusbar.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QSizeGrip>
#include <QTest>

#include <string>

using korvani::StatusBar;
using korvani::test::NameChanges;

namespace {

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Counts the paints of a widget and keeps the text the bar held at each.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(StatusBar &bar) : m_bar(bar) { bar.installEventFilter(this); }

    QStringList painted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_bar && event->type() == QEvent::Paint) {
            painted.append(m_bar.simpleText());
        }
        return false;
    }

private:
    StatusBar &m_bar;
};

} // namespace

class StatusBarTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_bar = std::make_unique<StatusBar>();
        m_bar->resize(400, 20);
        m_bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
        m_recorder = std::make_unique<PaintRecorder>(*m_bar);
    }

    void cleanup()
    {
        m_recorder.reset();
        m_bar.reset();
    }

    void startsEmptyWithoutGripOrPanel()
    {
        QCOMPARE(m_bar->simpleText(), QString());
        QVERIFY(!m_bar->isSizeGripEnabled());
        QVERIFY(m_bar->findChildren<QSizeGrip *>().isEmpty());
        for (const QWidget *child : m_bar->findChildren<QWidget *>()) {
            QVERIFY2(!child->isVisible(), qPrintable(child->metaObject()->className()));
        }
    }

    void textReachesTheScreenWhenTheEventLoopRuns_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("countdown") << QByteArray("Noch 17 Zeilen zu bearbeiten.");
        QTest::newRow("umlauts") << QByteArray("Gr\xc3\xb6\xc3\x9f"
                                               "e");
        QTest::newRow("empty again") << QByteArray();
    }

    void textReachesTheScreenWhenTheEventLoopRuns()
    {
        QFETCH(QByteArray, utf8);
        m_bar->setSimpleText("vorher");
        QTRY_VERIFY(!m_bar->hasPendingText());
        m_recorder->painted.clear();
        NameChanges heard(m_bar.get());

        m_bar->setSimpleText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        QVERIFY(m_bar->hasPendingText());
        QVERIFY(m_recorder->painted.isEmpty()); // nothing is painted by setting alone
        // A screen reader reads what the bar shows, not what it is about to show.
        QCOMPARE(accessibleName(m_bar.get()), QString("vorher"));
        QVERIFY(heard.changes.empty());

        QTRY_VERIFY(!m_bar->hasPendingText());
        QCOMPARE(m_recorder->painted.last(), QString::fromUtf8(utf8));
        QCOMPARE(accessibleName(m_bar.get()), QString::fromUtf8(utf8));
        QCOMPARE(heard.names(), QStringList{QString::fromUtf8(utf8)});
    }

    void readsAsAStatusBarShowingNothingAtStart()
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(m_bar.get());
        QVERIFY(face != nullptr);
        QCOMPARE(face->role(), QAccessible::StatusBar);
        QCOMPARE(face->text(QAccessible::Name), QString());
    }

    void equalTextChangesNothing()
    {
        m_bar->setSimpleText("Fertig.");
        QTRY_VERIFY(!m_bar->hasPendingText());
        m_recorder->painted.clear();
        NameChanges heard(m_bar.get());
        m_bar->setSimpleText("Fertig.");
        QVERIFY(!m_bar->hasPendingText());
        m_bar->repaintNow();
        QTest::qWait(50);
        QVERIFY(m_recorder->painted.isEmpty());
        m_bar->repaint(); // a paint for another reason, with the same text
        QVERIFY(heard.changes.empty());
    }

    void forcedRepaintPaintsAtOnceThenWaitsAFrame()
    {
        m_bar->setSimpleText("Noch 2 Zeilen zu bearbeiten.");
        m_bar->repaintNow();
        QCOMPARE(m_recorder->painted, QStringList{"Noch 2 Zeilen zu bearbeiten."});
        QVERIFY(!m_bar->hasPendingText());

        m_bar->setSimpleText("Noch 1 Zeilen zu bearbeiten.");
        m_bar->repaintNow();
        QCOMPARE(m_recorder->painted.size(), 1);
        QVERIFY(m_bar->hasPendingText());

        // The event loop paints the pending text without being asked again.
        QTRY_VERIFY(!m_bar->hasPendingText());
        QCOMPARE(m_recorder->painted.last(), QString("Noch 1 Zeilen zu bearbeiten."));
    }

    void forcedRepaintsKeepToOnePerFrame()
    {
        m_bar->setSimpleText("warm");
        QTRY_VERIFY(!m_bar->hasPendingText());
        m_recorder->painted.clear();
        NameChanges heard(m_bar.get());
        QElapsedTimer clock;
        clock.start();
        int n = 0;
        while (clock.elapsed() < 100) {
            m_bar->setSimpleText(std::to_string(n++));
            m_bar->repaintNow();
        }
        const qint64 elapsed = clock.elapsed();
        const auto paints = m_recorder->painted.size();
        QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
        QVERIFY2(paints <= elapsed / 16 + 1, qPrintable(QString::number(paints)));
        QVERIFY2(paints < n, "every request painted");
        // Assistive technology hears each painted text once, and nothing that was not painted.
        QCOMPARE(heard.names(), m_recorder->painted);
    }

private:
    std::unique_ptr<StatusBar> m_bar;
    std::unique_ptr<PaintRecorder> m_recorder;
};

QTEST_MAIN(StatusBarTest)
#include "statusbar_test.moc"
