// korvani-guibench: one line removal run through the real window, timed, for bench/gui-bench.sh.
//
//   korvani-guibench [--match-case] TEXT PATH
//
// Starts the program's own Application and main window, stands in for the file dialog with
// PATH, types TEXT into the edit as a user would, ticks the box when asked, and clicks the
// button. Prints the wall time of the click, which holds the whole run, and how often the status
// bar painted during it. A message box ends the benchmark: it is reported, and the exit code is 1.
// With KORVANI_GUIBENCH_PINGER naming ui_xpinger, that program pings the window as a window
// manager does all through the run, and the longest a ping waited for its answer is printed.

#include "headless/benchargs.h"
#include "ui/application.h"
#include "ui/labelededit.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/opendialog.h"
#include "ui/statusbar.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

class FixedPath final : public korvani::FileDialogBackend
{
public:
    explicit FixedPath(QString path) : m_path(std::move(path)) {}
    std::optional<QString> choose(QWidget *, const korvani::FileDialogRequest &) override
    {
        return m_path;
    }

private:
    QString m_path;
};

class PaintCounter final : public QObject
{
public:
    long long paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    const auto arguments = korvani::bench::parseBenchArguments(argc, argv);
    if (!arguments) {
        std::fputs("usage: korvani-guibench [--match-case] TEXT PATH\n", stderr);
        return 64;
    }
    const bool matchCase = arguments->matchCase;
    const QString text = QString::fromLocal8Bit(arguments->text);
    const QString path = QString::fromLocal8Bit(arguments->path);

    korvani::Application application(argc, argv);
    TForm1 window;
    window.OpenDialog1->setBackend(std::make_unique<FixedPath>(path));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fputs("the window was never shown\n", stderr);
        return 1;
    }

    int messages = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&messages] {
        if (auto *box = qobject_cast<korvani::MessageDialog *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "message: %s\n", box->text().toUtf8().constData());
            ++messages;
            box->close();
        }
    });
    closer.start(50);

    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, window.LabeledEdit1, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
    if (matchCase) {
        QTest::mouseClick(window.CheckBox1, Qt::LeftButton);
    }
    PaintCounter counter;
    window.StatusBar1->installEventFilter(&counter);

    QProcess pinger;
    const QString pingerPath = qEnvironmentVariable("KORVANI_GUIBENCH_PINGER");
    if (!pingerPath.isEmpty()) {
        pinger.start(pingerPath, {QString::number(window.winId()), QStringLiteral("watch")});
        // Pinging, and answered by the event loop, before the run starts.
        if (!QTest::qWaitFor([&pinger] { return pinger.canReadLine(); }, 5000) ||
            pinger.readLine().trimmed() != "watching") {
            std::fputs("the pinger never got an answer\n", stderr);
            return 1;
        }
    }

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    const qint64 nanoseconds = clock.nsecsElapsed();
    if (!pingerPath.isEmpty()) {
        pinger.closeWriteChannel();
        if (!pinger.waitForFinished(10000)) {
            std::fputs("the pinger did not end\n", stderr);
            return 1;
        }
        std::fputs(pinger.readAllStandardOutput().constData(), stdout);
    }

    std::printf("run-seconds %.3f\nstatus-paints %lld\nstatus %s\n",
                static_cast<double>(nanoseconds) / 1e9, counter.paints,
                window.StatusBar1->simpleText().toUtf8().constData());
    return messages == 0 ? 0 : 1;
}
