// A Qt test whose second function does not return, for the check that QtTest's watchdog ends a
// hanging test within its limit and names the function. It runs with the environment that
// every Qt test here gets, and fails at once when that sets no limit; then it shortens the limit,
// so that the check takes seconds rather than the limit the real tests get.

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <cstdio>

class WatchdogChild : public QObject
{
    Q_OBJECT

private slots:
    void returns() {}

    // Longer than the limit and than ctest's timeout for this check.
    void hangs() { QThread::sleep(300); }
};

int main(int argc, char **argv)
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
    if (!ok || limit <= 0 || limit > 60000) {
        std::fprintf(stderr,
                     "QTEST_FUNCTION_TIMEOUT is '%s': the Qt tests run without a "
                     "watchdog of a minute at most\n",
                     qgetenv("QTEST_FUNCTION_TIMEOUT").constData());
        return 1;
    }
    qputenv("QTEST_FUNCTION_TIMEOUT", "2000");
    QCoreApplication application(argc, argv);
    WatchdogChild test;
    return QTest::qExec(&test, argc, argv);
}

#include "watchdogchild.moc"
