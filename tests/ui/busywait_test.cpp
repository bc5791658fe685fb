// The window during a run, on a real X server under a window manager: every phase of the run (the
// load, the search ahead, the walk, the save) answers the window manager's pings and repaints
// what another window uncovered, and a window minimised and restored during the load shows
// itself again, under the busy cursor; input, timers and close requests wait until the run is over.
//
// Each wait of the run is held at its start, on the thread that does the work, for as long as
// the test acts there: another process (ui_xpinger) pings the window and covers and uncovers
// it, and questions are put to the window's thread, each with a deadline. A window whose thread
// were doing the work itself could answer none of them: the test fails, it does not hang.

#include "removal/unix/posixcalls.h"
#include "support/qtfiles.h"
#include "ui/fakefiledialog.h"
#include "ui/labelededit.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/modalwatch.h"
#include "ui/statusbar.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using korvani::test::FakeFileDialog;
using korvani::test::readAll;
using korvani::test::writeAll;

namespace {

// Far beyond what a live window needs to answer, far below the test's own limit.
constexpr auto kAnswerDeadline = std::chrono::seconds(5);
// Enough lines for the walk's first text to be searched ahead of it.
constexpr int kLines = 70000;

// TForm1 with each of its waits held at its start, on the thread that does the work.
class HeldForm final : public TForm1
{
public:
    /// Called with the wait's number (0 the load, 1 the search ahead, 2 the save, 3 the release
    /// of the lines).
    std::function<void(int wait)> hold;
    int waits = 0;
    bool inWait = false;
    std::vector<bool> heldOnGuiThread;

    void waitWhile(const std::function<void()> &work) override
    {
        const int wait = waits++;
        const std::thread::id gui = std::this_thread::get_id();
        inWait = true;
        TForm1::waitWhile([&] {
            heldOnGuiThread.push_back(std::this_thread::get_id() == gui);
            if (hold) {
                hold(wait);
            }
            work();
        });
        inWait = false;
    }
};

// Runs \p question on the window's thread and gives its answer, or nothing when the thread has
// not answered by the deadline. Called from the thread that does a run's work.
template <typename T>
std::optional<T> askWindowThread(QObject *context, std::function<T()> question)
{
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> future = answer->get_future();
    QMetaObject::invokeMethod(
        context, [answer, question] { answer->set_value(question()); }, Qt::QueuedConnection);
    if (future.wait_for(kAnswerDeadline) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

// Runs ui_xpinger against \p window; gives its exit code and what it said, or -1 when it did
// not end in time.
struct PingerResult
{
    int exitCode = -1;
    QString said;
};

PingerResult runPinger(WId window, const QStringList &actions)
{
    PingerResult result;
    std::vector<std::string> words{KORVANI_XPINGER, std::to_string(window)};
    for (const QString &action : actions) {
        words.push_back(action.toStdString());
    }
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.said = QStringLiteral("no pipe");
        return result;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        result.said = QStringLiteral("cannot start ") + QString::fromLocal8Bit(argv[0]);
        return result;
    }
    // Reads what it says until it ends; a pinger that overruns its own deadlines is ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QByteArray said;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) {
            ::kill(child, SIGKILL);
            said += "<did not end in time>";
            break;
        }
        char buffer[512];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        said.append(buffer, static_cast<qsizetype>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.said = QString::fromLocal8Bit(said);
    return result;
}

QByteArray fileOfLines()
{
    QByteArray text;
    for (int i = 0; i < kLines; ++i) {
        text += i % 2 == 0 ? "Muster " : "frei ";
        text += QByteArray::number(i) + '\n';
    }
    return text;
}

QByteArray keptLines()
{
    QByteArray text;
    for (int i = 1; i < kLines; i += 2) {
        text += "frei " + QByteArray::number(i) + "\r\n";
    }
    return text;
}

Qt::CursorShape overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

} // namespace

class BusyWaitTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyPhaseAnswersPingsAndRepaintsUnderTheBusyCursor();
    void theLoadsSystemCallsAreNotMadeOnTheWindowsThread();
    void theWalkAnswersAtItsPacedPaints();
    void aCloseDuringTheRunIsCarriedOutOnceItHasEnded();
    void inputAndTimersDuringTheRunStartNothing();
    void theCursorIsNormalWhileAMessageBoxIsUp();

private:
    // Shows the window, types the search text and stands in for the dialog with the file.
    void prepare(const QByteArray &content = fileOfLines());
    void clickButton() { QTest::mouseClick(window->Button1, Qt::LeftButton); }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<HeldForm> window;
    FakeFileDialog *dialog = nullptr;
    QString path;
};

void BusyWaitTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    path = folder->filePath(QStringLiteral("liste.txt"));
    window = std::make_unique<HeldForm>();
    dialog = korvani::test::standIn(*window->OpenDialog1);
}

void BusyWaitTest::cleanup()
{
    window.reset();
    folder.reset();
    korvani::posix::mappingCalls() = korvani::posix::realMappingCalls();
}

void BusyWaitTest::prepare(const QByteArray &content)
{
    QVERIFY(writeAll(path, content));
    dialog->confirm(path);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (const QChar character : QStringLiteral("muster")) {
        QTest::sendKeyEvent(QTest::Click, window->LabeledEdit1, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
    QVERIFY(window->Button1->isEnabled());
}

void BusyWaitTest::everyPhaseAnswersPingsAndRepaintsUnderTheBusyCursor()
{
    prepare();
    const WId id = window->winId();
    struct Seen
    {
        PingerResult pinger;
        std::optional<Qt::CursorShape> cursor;
        std::optional<QString> shownStatus;
    };
    std::vector<Seen> seen(3);
    bool failed = false;
    window->hold = [&](int wait) {
        if (wait >= 3 || failed) {
            return; // a window that has not answered once is not asked again
        }
        Seen &here = seen[static_cast<std::size_t>(wait)];
        const QStringList actions = wait == 1   ? QStringList{"ping", "ping", "ping"}
                                    : wait == 0 ? QStringList{"ping", "expose", "minimise", "ping"}
                                                : QStringList{"ping", "expose", "ping", "ping"};
        here.pinger = runPinger(id, actions);
        qInfo("%s", qPrintable(here.pinger.said.trimmed()));
        failed = here.pinger.exitCode != 0;
        if (failed) {
            return;
        }
        here.cursor = askWindowThread<Qt::CursorShape>(window.get(), overrideShape);
        // What the status bar has painted is what it tells assistive technology.
        here.shownStatus = askWindowThread<QString>(window.get(), [this] {
            return window->StatusBar1->hasPendingText() ? QStringLiteral("<pending>")
                                                        : window->StatusBar1->accessibleName();
        });
    };
    clickButton();

    QCOMPARE(window->waits, 4); // the fourth releases the lines
    const char *const phases[] = {"the load", "the search ahead", "the save"};
    for (std::size_t wait = 0; wait < seen.size(); ++wait) {
        const Seen &here = seen[wait];
        QVERIFY2(here.pinger.exitCode == 0,
                 qPrintable(QString::fromLatin1(phases[wait]) + ": " + here.pinger.said));
        QVERIFY2(!window->heldOnGuiThread[wait], phases[wait]);
        QVERIFY2(here.cursor.has_value(), phases[wait]);
        QCOMPARE(*here.cursor, Qt::WaitCursor);
        QVERIFY2(here.shownStatus.has_value(), phases[wait]);
    }
    QCOMPARE(*seen[1].shownStatus, QStringLiteral("Noch 69999 Zeilen zu bearbeiten."));
    // The countdown's last text is on the screen while the file is written.
    QCOMPARE(*seen[2].shownStatus, QStringLiteral("Noch 0 Zeilen zu bearbeiten."));

    QCOMPARE(readAll(path + "2"), keptLines());
    QCOMPARE(window->StatusBar1->simpleText(), QStringLiteral("Fertig."));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

namespace {

std::atomic<bool> mappedOnGuiThread{false};
std::atomic<int> mappings{0};
std::thread::id guiThread;

void *recordingMmap(void *address, size_t size, int protection, int flags, int fd, off_t offset)
{
    ++mappings;
    if (std::this_thread::get_id() == guiThread) {
        mappedOnGuiThread = true;
    }
    return korvani::posix::realMappingCalls().mmap(address, size, protection, flags, fd, offset);
}

} // namespace

void BusyWaitTest::theLoadsSystemCallsAreNotMadeOnTheWindowsThread()
{
    prepare();
    guiThread = std::this_thread::get_id();
    mappings = 0;
    mappedOnGuiThread = false;
    korvani::posix::mappingCalls().mmap = recordingMmap;
    clickButton();
    korvani::posix::mappingCalls() = korvani::posix::realMappingCalls();
    QVERIFY(mappings > 0);
    QVERIFY(!mappedOnGuiThread);
    QCOMPARE(readAll(path + "2"), keptLines());
}

void BusyWaitTest::theWalkAnswersAtItsPacedPaints()
{
    prepare();
    // At the walk's first paint of its countdown, before the search ahead's wait, another thread
    // puts a question to the window's thread: it is answered right after that paint, in the
    // walk, not only in the next wait or once the run is over.
    struct Answer
    {
        int waits = 0;
        bool inWait = false;
        bool running = false;
    };
    std::optional<Answer> answer;
    bool asked = false;
    class WalkPaint final : public QObject
    {
    public:
        std::function<bool()> due;
        std::function<void()> act;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && act && due()) {
                std::exchange(act, nullptr)();
            }
            return false;
        }
    } walkPaint;
    walkPaint.due = [this] {
        return window->waits == 1 && !window->inWait &&
               window->StatusBar1->simpleText().startsWith(QStringLiteral("Noch "));
    };
    walkPaint.act = [&] {
        asked = true;
        std::thread([&] {
            QMetaObject::invokeMethod(
                window.get(),
                [&] {
                    answer = Answer{window->waits, window->inWait, window->running()};
                },
                Qt::QueuedConnection);
        }).join();
    };
    window->StatusBar1->installEventFilter(&walkPaint);
    clickButton();
    window->StatusBar1->removeEventFilter(&walkPaint);

    QVERIFY(asked);
    QVERIFY2(answer.has_value(), "not answered at all");
    QVERIFY2(answer->running, "answered only once the run was over");
    QVERIFY2(!answer->inWait && answer->waits == 1, "answered only in a later wait");
    QCOMPARE(readAll(path + "2"), keptLines());
}

void BusyWaitTest::aCloseDuringTheRunIsCarriedOutOnceItHasEnded()
{
    prepare();
    const WId id = window->winId();
    PingerResult pinger;
    std::optional<bool> visibleDuringRun;
    window->hold = [&](int wait) {
        if (wait == 0) {
            pinger = runPinger(id, {"close", "ping"});
        } else if (wait == 2) {
            visibleDuringRun =
                askWindowThread<bool>(window.get(), [this] { return window->isVisible(); });
        }
    };
    clickButton();

    QVERIFY2(pinger.exitCode == 0, qPrintable(pinger.said));
    QVERIFY(visibleDuringRun.has_value());
    QVERIFY2(*visibleDuringRun, "closed during the run");
    QCOMPARE(readAll(path + "2"), keptLines());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
}

void BusyWaitTest::inputAndTimersDuringTheRunStartNothing()
{
    prepare();
    int messages = 0;
    korvani::test::ModalCloser<korvani::MessageDialog> closer(
        [&](korvani::MessageDialog *) { ++messages; });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    std::optional<int> ticksBefore;
    std::optional<int> ticksAfter;
    window->hold = [&](int wait) {
        if (wait != 0) {
            return;
        }
        ticksBefore = askWindowThread<int>(window.get(), [&] { return ticks; });
        // A click on the button and Enter on it, as the system delivers them, and the menu's
        // commands as assistive technology gives them.
        QWindow *form = window->windowHandle();
        const QPointF centre =
            window->Button1->mapTo(window.get(), window->Button1->rect().center());
        const QPointF global = window->mapToGlobal(centre);
        QWindowSystemInterface::handleMouseEvent(form, centre, global, Qt::LeftButton,
                                                 Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent(form, centre, global, Qt::NoButton, Qt::LeftButton,
                                                 QEvent::MouseButtonRelease);
        QWindowSystemInterface::handleKeyEvent(form, QEvent::KeyPress, Qt::Key_Space,
                                               Qt::NoModifier, QStringLiteral(" "));
        QWindowSystemInterface::handleKeyEvent(form, QEvent::KeyRelease, Qt::Key_Space,
                                               Qt::NoModifier, QStringLiteral(" "));
        QMetaObject::invokeMethod(window.get(), [this] {
            window->Button1->click();
            window->MenuItem1->trigger();
            window->MenuItem2->trigger();
        });
        runPinger(window->winId(), {"ping", "ping"});
        ticksAfter = askWindowThread<int>(window.get(), [&] { return ticks; });
    };
    clickButton();

    QVERIFY(ticksBefore.has_value() && ticksAfter.has_value());
    QCOMPARE(*ticksAfter, *ticksBefore);
    // Once the run is over, what waited for it is handled: the timer goes on.
    QTRY_VERIFY_WITH_TIMEOUT(ticks > *ticksAfter, 5000);
    timer.stop();
    QCOMPARE(dialog->requests.size(), std::size_t(1));
    QCOMPARE(messages, 0);
    QCOMPARE(readAll(path + "2"), keptLines());
}

void BusyWaitTest::theCursorIsNormalWhileAMessageBoxIsUp()
{
    // An output name taken by a folder: the save fails and its message box comes up.
    prepare();
    QVERIFY(QDir().mkdir(path + "2"));
    std::vector<Qt::CursorShape> inBoxes;
    korvani::test::ModalCloser<korvani::MessageDialog> closer(
        [&](korvani::MessageDialog *) { inBoxes.push_back(overrideShape()); });
    std::optional<Qt::CursorShape> inWait;
    window->hold = [&](int wait) {
        if (wait == 0) {
            inWait = askWindowThread<Qt::CursorShape>(window.get(), overrideShape);
        }
    };
    clickButton();
    QVERIFY(inWait.has_value());
    QCOMPARE(*inWait, Qt::WaitCursor);
    QCOMPARE(inBoxes.size(), std::size_t(1));
    QCOMPARE(inBoxes[0], Qt::ArrowCursor);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(window->StatusBar1->simpleText(), QStringLiteral("Fertig."));
}

QTEST_MAIN(BusyWaitTest)
#include "busywait_test.moc"
