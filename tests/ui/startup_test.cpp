// Start-up and the end of the program, each on a process of its own: the program's start-up
// code runs once per process.

#include <QProcess>
#include <QTest>

namespace {

struct Outcome
{
    int exitCode = -1;
    QStringList lines;
};

Outcome runChild(const QString &scenario,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(KORVANI_STARTUP_CHILD), {scenario});
    Outcome outcome;
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit) {
        child.kill();
        child.waitForFinished();
        return outcome;
    }
    outcome.exitCode = child.exitCode();
    outcome.lines =
        QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return outcome;
}

QString valueOf(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        if (line.startsWith(key + '=')) {
            return line.mid(key.size() + 1);
        }
    }
    return QStringLiteral("<none>");
}

QProcessEnvironment withLanguage(const QString &locale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        environment.remove(name);
    }
    environment.insert("LANG", locale);
    return environment;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void endsWithExitCodeZero_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("Ende") << "ende";
        QTest::newRow("window closed") << "close";
    }

    void endsWithExitCodeZero()
    {
        QFETCH(QString, scenario);
        const Outcome outcome = runChild(scenario);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.lines.last(), QString("loop-ended form1=gone"));
    }

    void endeHandlesTheEventsAlreadyWaiting()
    {
        const Outcome outcome = runChild("ende");
        QCOMPARE(outcome.lines,
                 (QStringList{"handler-went-on", "queued-before-ende", "loop-ended form1=gone"}));
    }

    void startsTitledWithItsIcon()
    {
        const Outcome outcome = runChild("startup");
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(valueOf(outcome.lines, "name"), QString("Korvani"));
        QCOMPARE(valueOf(outcome.lines, "title"), QString("Korvani"));
        const QStringList sizes = valueOf(outcome.lines, "icon-sizes").split(',');
        for (const char *size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
            QVERIFY2(sizes.contains(size), qPrintable(sizes.join(',')));
        }
        QCOMPARE(valueOf(outcome.lines, "window-icon-is-application-icon"), QString("yes"));
    }

    void qtDialogsFollowTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("german");
        QTest::newRow("German desktop") << "de_DE.UTF-8" << true;
        QTest::newRow("English desktop") << "en_US.UTF-8" << false;
        QTest::newRow("no locale") << "C" << false;
    }

    void qtDialogsFollowTheUsersLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(bool, german);
        const Outcome outcome = runChild("translations", withLanguage(locale));
        QCOMPARE(outcome.exitCode, 0);
        const QString lookIn = valueOf(outcome.lines, "look-in");
        if (german) {
            QVERIFY2(lookIn != "Look in:" && lookIn != "<none>", qPrintable(lookIn));
        } else {
            QCOMPARE(lookIn, QString("Look in:"));
        }
    }

    void escapedExceptionIsReported_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("wentOn");
        QTest::newRow("user goes on") << "exception-go-on" << 0 << true;
        QTest::newRow("user ends the program") << "exception-end" << 1 << false;
    }

    void escapedExceptionIsReported()
    {
        QFETCH(QString, scenario);
        QFETCH(int, exitCode);
        QFETCH(bool, wentOn);
        const Outcome outcome = runChild(scenario);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(valueOf(outcome.lines, "box-title"), QString("Korvani"));
        QCOMPARE(valueOf(outcome.lines, "box-text"), QString("Absichtlich geworfen: Grüße"));
        QCOMPARE(outcome.lines.contains("went-on"), wentOn);
        QCOMPARE(outcome.lines.contains("loop-ended form1=gone"), wentOn);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
