#pragma once

// What assistive technology hears from a widget: every change of its accessible name that the
// program announces, with the name it then reads and when.

#include <QAccessible>
#include <QElapsedTimer>
#include <QString>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace korvani::test {

class NameChanges
{
public:
    struct Change
    {
        QString name;
        qint64 atMs;
    };

    /// Records the name changes of \p watched while it lives, as a screen reader that is
    /// running would hear them; only one may live at a time.
    explicit NameChanges(QObject *watched) : m_watched(watched)
    {
        s_active = this;
        m_clock.start();
        m_previous = QAccessible::installUpdateHandler(&NameChanges::handle);
        // Qt announces changes only while some assistive technology listens; the platform
        // would learn of one from the accessibility bus.
        m_platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (m_platform != nullptr) {
            m_wasActive = m_platform->isActive();
            m_platform->setActive(true);
        }
    }
    ~NameChanges()
    {
        if (m_platform != nullptr) {
            m_platform->setActive(m_wasActive);
        }
        QAccessible::installUpdateHandler(m_previous);
        s_active = nullptr;
    }
    NameChanges(const NameChanges &) = delete;
    NameChanges &operator=(const NameChanges &) = delete;

    std::vector<Change> changes;

    /// The names announced, in order.
    QStringList names() const
    {
        QStringList list;
        for (const Change &change : changes) {
            list << change.name;
        }
        return list;
    }

private:
    static void handle(QAccessibleEvent *event)
    {
        if (s_active == nullptr || event->type() != QAccessible::NameChanged ||
            event->object() != s_active->m_watched) {
            return;
        }
        QAccessibleInterface *face = event->accessibleInterface();
        s_active->changes.push_back(
            {face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>"),
             s_active->m_clock.elapsed()});
    }

    static inline NameChanges *s_active = nullptr;
    QObject *m_watched;
    QElapsedTimer m_clock;
    QAccessible::UpdateHandler m_previous = nullptr;
    QPlatformAccessibility *m_platform = nullptr;
    bool m_wasActive = false;
};

} // namespace korvani::test
