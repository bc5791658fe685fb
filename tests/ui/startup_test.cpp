// Start-up and the end of the program, each on a process of its own: the program's start-up
// code runs once per process.

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

// Runs a separate helper program once per check, so each check sees one whole start and one whole
// end of the program. runChild() starts it with a scenario name and gathers its exit code, its
// output lines or the signal that ended it into an Outcome. The output is plain lines, many of the
// form key=value, which valueOf() and valuesOf() pick apart for the test slots. Tests that touch
// files work in temporary folders and compare what is on disk once the child has ended.
struct Outcome
{
    // Stays -1 unless the child exited normally, so a crash or a timeout never compares equal to
    // an expected 0 or 1.
    int exitCode = -1;
    QStringList lines;
    /// The signal that ended the child, 0 when it exited.
    int signal = 0;
};

// Blocks until the child ends. The scenario is always the child's first argument, with the extra
// arguments behind it. Output is kept only after a normal exit; otherwise lines stays empty.
Outcome runChild(const QString &scenario,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                 const QStringList &arguments = {},
                 const std::function<void()> &beforeExec = nullptr)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    if (beforeExec) {
        // The modifier runs in the child process just before the program is executed, so limits
        // set there leave the test process alone.
        child.setChildProcessModifier(beforeExec);
    }
    child.start(QStringLiteral(KORVANI_STARTUP_CHILD), QStringList{scenario} + arguments);
    Outcome outcome;
    // A child still running after 60 seconds is killed and then waited for, since its exit code is
    // only settled once it has ended.
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit) {
        child.kill();
        child.waitForFinished();
        outcome.signal = child.exitCode(); // Qt gives the signal there after a crash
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

// LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG for message texts, so they must go or
// the tester's own settings would win.
QProcessEnvironment withLanguage(const QString &locale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        environment.remove(name);
    }
    environment.insert("LANG", locale);
    return environment;
}

// Keeps every match in output order, so a test can check both how many messages came up and their
// sequence.
QStringList valuesOf(const QStringList &lines, const QString &key)
{
    QStringList values;
    for (const QString &line : lines) {
        if (line.startsWith(key + '=')) {
            values << line.mid(key.size() + 1);
        }
    }
    return values;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker tells a file that cannot be opened from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything under \p folder, hidden entries too.
QStringList entriesUnder(const QString &folder)
{
    QStringList entries;
    // Without NoDotAndDotDot even an empty folder would list entries.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << it.next();
    }
    return entries;
}

// A file of \p lines lines of 300 bytes, none holding "muster".
QByteArray linesOfText(int lines)
{
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) {
        bytes += QByteArray(298, char('a' + i % 26)) + "\r\n";
    }
    return bytes;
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
        // The order matters: the handler finishes after triggering the end, and an event queued
        // before that is still delivered before the loop stops.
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
        QTest::newRow("event handler, user goes on") << "exception-go-on" << 0 << true;
        QTest::newRow("event handler, user ends the program") << "exception-end" << 1 << false;
        QTest::newRow("guarded handler, user goes on") << "handler-exception-go-on" << 0 << true;
        QTest::newRow("guarded handler, user ends the program")
            << "handler-exception-end" << 1 << false;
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
        // The child queues this line before it presses the button, so it appears only if the event
        // loop runs on.
        QCOMPARE(outcome.lines.contains("went-on"), wentOn);
        QCOMPARE(outcome.lines.contains("loop-ended form1=gone"), wentOn);
        if (scenario.startsWith("handler")) {
            // The signal's dispatch went on behind the failed handler.
            QCOMPARE(outcome.lines.contains("next-handler-ran"), wentOn);
        }
    }

    // A user's `ulimit -f 10`: the limit, and the signal at its default as a shell leaves it.
    void fileSizeLimitEndsInTheNotSavedMessage()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath("gross.txt");
        // 200 lines of 300 bytes are 60,000 bytes, well above the 10,240 allowed below, so the
        // save must hit the limit.
        const QByteArray input = linesOfText(200); // 60 KB, all kept
        QVERIFY(writeAll(path, input));
        const Outcome outcome =
            runChild("save", QProcessEnvironment::systemEnvironment(), {path}, [] {
                // An ignored signal stays ignored across exec, so the default is set explicitly in
                // case the test was started with it ignored.
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{10 * 1024, 10 * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
            });
        QVERIFY2(outcome.signal != SIGXFSZ, "the file-size limit killed the program");
        QCOMPARE(outcome.exitCode, 0);
        // The first message comes from the failed save, the second from the cancelled dialog of
        // the second run, which leaves the path empty.
        QCOMPARE(valuesOf(outcome.lines, "message"),
                 (QStringList{"Konnte die Datei (" + path + ") nicht speichern.",
                              "Konnte die Datei () nicht finden."}));
        QCOMPARE(valueOf(outcome.lines, "status"), QString("Fertig."));
        QVERIFY(outcome.lines.contains("went-on"));
        QCOMPARE(outcome.lines.last(), QString("loop-ended form1=gone"));
        // The failed save must leave the input file byte for byte as it was.
        QCOMPARE(readAll(path), input);
    }

    // The program keeps no settings, and Qt's file dialog would keep its own: a run through the
    // real dialog, used twice, under an empty home folder leaves that folder empty.
    void leavesAnEmptyHomeEmpty()
    {
        QTemporaryDir home;
        QTemporaryDir work;
        QVERIFY(home.isValid() && work.isValid());
        const QString path = work.filePath("liste.txt");
        QVERIFY(writeAll(path, "eins\nein Muster\nzwei\n"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        // With these unset, the per-user folders fall back to places under HOME, where the final
        // check would see anything written.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_CONFIG_DIRS"}) {
            environment.remove(name);
        }
        const Outcome outcome = runChild("save", environment, {path});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(valueOf(outcome.lines, "status"), QString("Fertig."));
        QCOMPARE(valuesOf(outcome.lines, "message"),
                 QStringList{"Konnte die Datei () nicht finden."});
        // The result goes beside the input under the name with "2" added. "ein Muster" is dropped
        // although the search text is typed as "muster", and LF endings come out as CR LF.
        QCOMPARE(readAll(path + "2"), QByteArray("eins\r\nzwei\r\n"));
        QCOMPARE(entriesUnder(home.path()), QStringList());
    }
};

// The test process opens no window itself; only the child creates the program's application
// object.
QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
