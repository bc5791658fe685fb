// The status bar's single text: what it paints, when, and that it shows nothing else.

#include "statusbar.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QSizeGrip>
#include <QTest>

#include <string>

using korvani::StatusBar;

namespace {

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

        m_bar->setSimpleText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        QVERIFY(m_bar->hasPendingText());
        QVERIFY(m_recorder->painted.isEmpty()); // nothing is painted by setting alone
        QTRY_VERIFY(!m_bar->hasPendingText());
        QCOMPARE(m_recorder->painted.last(), QString::fromUtf8(utf8));
    }

    void equalTextChangesNothing()
    {
        m_bar->setSimpleText("Fertig.");
        QTRY_VERIFY(!m_bar->hasPendingText());
        m_recorder->painted.clear();
        m_bar->setSimpleText("Fertig.");
        QVERIFY(!m_bar->hasPendingText());
        m_bar->repaintNow();
        QTest::qWait(50);
        QVERIFY(m_recorder->painted.isEmpty());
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
    }

private:
    std::unique_ptr<StatusBar> m_bar;
    std::unique_ptr<PaintRecorder> m_recorder;
};

QTEST_MAIN(StatusBarTest)
#include "statusbar_test.moc"
