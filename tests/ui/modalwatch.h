#pragma once

// Acting on modal dialogs that the code under test opens and waits for: a timer looks for the
// active modal widget from inside the dialog's own event loop.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace korvani::test {

/// Calls \p act once with the next modal widget of type \p T as soon as it is up. Gives up
/// after \p timeoutMs, so that a dialog that never comes fails the test instead of hanging it.
template <typename T> void onNextModal(std::function<void(T *)> act, int timeoutMs = 10000)
{
    auto *timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, waited, timeoutMs] {
        *waited += timer->interval();
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
            if (modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(modal);
                return;
            }
        }
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

/// Closes every modal widget of type \p T that comes up while it lives, calling \p seen with
/// each one first.
template <typename T> class ModalCloser
{
public:
    explicit ModalCloser(std::function<void(T *)> seen)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, seen] {
            if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
                if (modal->isVisible()) {
                    seen(modal);
                    modal->close();
                }
            }
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

} // namespace korvani::test
