// The status bar's single text: what it paints, when, that it shows nothing else, and that
// assistive technology reads what it paints.

#include "ui/namechanges.h"
#include "ui/statusbar.h"

#include <QPaintEvent>
#include <QSizeGrip>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

using korvani::StatusBar;
using korvani::test::NameChanges;
using namespace std::chrono_literals;

namespace {

// The time the bar paces its forced paints by: it moves only when a test moves it, so a test
// that the machine pauses sees no frame go by.
struct FakeClock
{
    StatusBar::Clock::time_point now{StatusBar::Clock::duration(1h)};
};

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Counts the paints of a widget and keeps the text the bar held at each, and the fake time.
class PaintRecorder : public QObject
{
public:
    PaintRecorder(StatusBar &bar, const FakeClock &clock) : m_bar(bar), m_clock(clock)
    {
        bar.installEventFilter(this);
    }

    QStringList painted;
    std::vector<StatusBar::Clock::time_point> paintedAt;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_bar && event->type() == QEvent::Paint) {
            painted.append(m_bar.simpleText());
            paintedAt.push_back(m_clock.now);
        }
        return false;
    }

    void clear()
    {
        painted.clear();
        paintedAt.clear();
    }

private:
    StatusBar &m_bar;
    const FakeClock &m_clock;
};

} // namespace

class StatusBarTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_clock = FakeClock();
        m_bar = std::make_unique<StatusBar>([this] { return m_clock.now; });
        m_bar->resize(400, 20);
        m_bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
        m_recorder = std::make_unique<PaintRecorder>(*m_bar, m_clock);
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
        m_recorder->clear();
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
        m_recorder->clear();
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
        m_bar->setSimpleText("Noch 3 Zeilen zu bearbeiten.");
        m_bar->repaintNow();
        QCOMPARE(m_recorder->painted, QStringList{"Noch 3 Zeilen zu bearbeiten."});
        QVERIFY(!m_bar->hasPendingText());
        const StatusBar::Clock::time_point forced = m_clock.now;

        // Just short of a frame later a forced paint is not due; the text stays pending.
        m_clock.now = forced + 16ms - 1ns;
        m_bar->setSimpleText("Noch 2 Zeilen zu bearbeiten.");
        m_bar->repaintNow();
        QCOMPARE(m_recorder->painted.size(), 1);
        QVERIFY(m_bar->hasPendingText());

        // The event loop paints the pending text without being asked again.
        QTRY_VERIFY(!m_bar->hasPendingText());
        QCOMPARE(m_recorder->painted.last(), QString("Noch 2 Zeilen zu bearbeiten."));

        // The frame is counted from the last forced paint, not from the event loop's.
        m_recorder->clear();
        m_bar->setSimpleText("Noch 1 Zeilen zu bearbeiten.");
        m_bar->repaintNow();
        QVERIFY(m_recorder->painted.isEmpty());
        m_clock.now = forced + 16ms;
        m_bar->repaintNow();
        QCOMPARE(m_recorder->painted, QStringList{"Noch 1 Zeilen zu bearbeiten."});
        QVERIFY(!m_bar->hasPendingText());
    }

    void forcedRepaintsKeepToOnePerFrame()
    {
        m_bar->setSimpleText("warm");
        QTRY_VERIFY(!m_bar->hasPendingText());
        m_recorder->clear();
        NameChanges heard(m_bar.get());
        // 100 ms of a run that asks for a paint every 50 microseconds, as a run of short lines
        // does.
        const StatusBar::Clock::time_point start = m_clock.now;
        constexpr int kRequests = 2000;
        for (int n = 0; n < kRequests; ++n) {
            m_bar->setSimpleText(std::to_string(n));
            m_bar->repaintNow();
            m_clock.now += 50us;
        }
        const std::vector<StatusBar::Clock::time_point> &at = m_recorder->paintedAt;
        QVERIFY2(at.size() >= 2, qPrintable(QString::number(at.size())));
        QCOMPARE(at.front(), start);
        for (std::size_t i = 1; i < at.size(); ++i) {
            const auto gap =
                std::chrono::duration_cast<std::chrono::microseconds>(at[i] - at[i - 1]);
            // Never two in one frame, and never much more than a millisecond late.
            QVERIFY2(gap >= 16ms && gap <= 18ms,
                     qPrintable(QString("paint %1 came %2 us after the one before it")
                                    .arg(i)
                                    .arg(gap.count())));
        }
        QVERIFY2(m_clock.now - at.back() <= 18ms, "the paints stopped before the run did");
        // Assistive technology hears each painted text once, and nothing that was not painted.
        QCOMPARE(heard.names(), m_recorder->painted);
        // The last text reaches the screen when the event loop runs.
        QTRY_VERIFY(!m_bar->hasPendingText());
        QCOMPARE(m_recorder->painted.last(), QString::number(kRequests - 1));
    }

private:
    FakeClock m_clock;
    std::unique_ptr<StatusBar> m_bar;
    std::unique_ptr<PaintRecorder> m_recorder;
};

QTEST_MAIN(StatusBarTest)
#include "statusbar_test.moc"
