// One whole start of the program for the start-up tests: the program's own Application, then
// the scenario named by the first argument, reported line by line on standard output.
//
//   ui_startup_child ende|close|startup|translations
//   ui_startup_child exception-go-on|exception-end|handler-exception-go-on|handler-exception-end
//   ui_startup_child save PATH
//   ui_startup_child commands PATH   ("run" and "quit" read from standard input)

#include "ui/application.h"
#include "ui/errorbox.h"
#include "ui/labelededit.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/statusbar.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

void report(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Throws from its event handler, as a faulty handler of the program would.
class Thrower : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("Absichtlich geworfen: Grüße");
        }
        return QObject::event(event);
    }
};

void later(std::function<void()> work)
{
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

// Answers the error box with the button whose text is \p choice once it is up.
void answerErrorBox(const QString &choice)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, choice] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        timer->stop();
        report("box-title=" + box->windowTitle());
        report("box-text=" + box->text());
        for (QAbstractButton *button : box->buttons()) {
            report("box-button=" + button->text());
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == choice) {
                // Runs only if the program goes on once the box is closed.
                later([] {
                    report("went-on");
                    Form1->MenuItem3->trigger();
                });
                button->click();
            }
        }
    });
    timer->start(10);
}

// Answers the next file dialog as a user does: puts \p path into its name box and presses
// Enter, or presses Escape when \p path is empty. The path is set, not typed, so that no
// completion list comes up to take the Enter.
void answerFileDialog(const QString &path)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (path.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    timer->start(10);
}

// Reports the text of every message box that comes up and closes it.
void reportMessages()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<korvani::MessageDialog *>(QApplication::activeModalWidget())) {
            report("message=" + box->text());
            box->accept();
        }
    });
    timer->start(10);
}

// Two runs through the window and the real file dialog: the first confirms \p path, the second
// cancels. Then "Ende".
void saveTwice(const QString &path)
{
    reportMessages();
    answerFileDialog(path);
    QTest::keyClicks(Form1->LabeledEdit1, QStringLiteral("muster"));
    Form1->Button1->click();
    report("status=" + Form1->StatusBar1->simpleText());
    answerFileDialog(QString());
    QTest::keyClick(Form1->LabeledEdit1, Qt::Key_X);
    Form1->Button1->click();
    report("went-on");
    Form1->MenuItem3->trigger();
}

// Runs once through the window and the real file dialog on \p path, as "run" asks, and reports
// how long the button's handler took and the status it left. The search text is typed; with
// the accessibility bridge on, Qt passes each key past the assistive technology before the edit
// sees it, so the click waits until the edit holds the whole text.
void runOnce(const QString &path)
{
    const QString text = QStringLiteral("muster");
    answerFileDialog(path);
    QTest::keyClicks(Form1->LabeledEdit1, text);
    auto *typed = new QTimer(qApp);
    QObject::connect(typed, &QTimer::timeout, [typed, text] {
        if (Form1->LabeledEdit1->text() != text) {
            return;
        }
        typed->stop();
        typed->deleteLater();
        QElapsedTimer clock;
        clock.start();
        Form1->Button1->click();
        report("run-ms=" + QString::number(clock.elapsed()));
        report("status=" + Form1->StatusBar1->simpleText());
    });
    typed->start(10);
}

// Waits for commands on standard input, one a line, for a test that watches the window from
// outside: "run" is runOnce() on \p path, "quit" and the end of the input are "Ende".
void obeyCommands(const QString &path)
{
    auto *input = new QSocketNotifier(0, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, [input, path] {
        char line[64] = {};
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            input->setEnabled(false);
            Form1->MenuItem3->trigger();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "run") {
            runOnce(path);
        } else if (command == "quit") {
            Form1->MenuItem3->trigger();
        } else {
            report("unknown command=" + QString::fromUtf8(command));
        }
    });
    report("ready");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    const std::string argument = argc > 2 ? argv[2] : "";
    korvani::Application application(argc, argv);
    Thrower thrower;

    if (scenario == "ende") {
        later([] {
            later([] { report("queued-before-ende"); });
            Form1->MenuItem3->trigger();
            report("handler-went-on");
        });
    } else if (scenario == "close") {
        later([] { Form1->close(); });
    } else if (scenario == "startup") {
        later([] {
            report("name=" + QCoreApplication::applicationName());
            report("title=" + Form1->windowTitle());
            QStringList sizes;
            for (const QSize &size : QApplication::windowIcon().availableSizes()) {
                sizes << QString::number(size.width()) + "x" + QString::number(size.height());
            }
            report("icon-sizes=" + sizes.join(','));
            report(QString("window-icon-is-application-icon=") +
                   (Form1->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey()
                        ? "yes"
                        : "no"));
            Form1->MenuItem3->trigger();
        });
    } else if (scenario == "translations") {
        later([] {
            report("look-in=" + QCoreApplication::translate("QFileDialog", "Look in:"));
            Form1->MenuItem3->trigger();
        });
    } else if (scenario == "exception-go-on" || scenario == "exception-end") {
        answerErrorBox(scenario == "exception-go-on" ? "&Weiter" : "Programm &beenden");
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    } else if (scenario == "handler-exception-go-on" || scenario == "handler-exception-end") {
        answerErrorBox(scenario == "handler-exception-go-on" ? "&Weiter" : "Programm &beenden");
        // A handler guarded as the window's are, and one behind it on the same signal.
        auto *signal = new QTimer(qApp);
        signal->setSingleShot(true);
        QObject::connect(signal, &QTimer::timeout, qApp, korvani::guarded(Form1, [] {
                             throw std::runtime_error("Absichtlich geworfen: Grüße");
                         }));
        QObject::connect(signal, &QTimer::timeout, qApp, [] { report("next-handler-ran"); });
        signal->start(0);
    } else if (scenario == "commands" && !argument.empty()) {
        later([path = QString::fromStdString(argument)] { obeyCommands(path); });
    } else if (scenario == "save" && !argument.empty()) {
        later([path = QString::fromStdString(argument)] { saveTwice(path); });
    } else {
        report("unknown scenario");
        return 64;
    }
    const int code = application.run();
    report(QString("loop-ended form1=") + (Form1 == nullptr ? "gone" : "alive"));
    return code;
}
