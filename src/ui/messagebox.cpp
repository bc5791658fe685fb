#include "messagebox.h"

#include "messagetext.h"
#include "placement.h"
#include "texts.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

namespace korvani {

namespace {

QScreen *screenFor(const QWidget *widget)
{
    QScreen *screen = widget != nullptr ? widget->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QString messageBoxText(std::string_view message)
{
    const std::string text = messageWithLineFeeds(message);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

MessageDialog::MessageDialog(std::string_view message, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_icon(new QLabel(this)), m_text(new QLabel(this)), m_ok(new QPushButton(this))
{
    setWindowTitle(QString::fromUtf8(kApplicationTitle.data(),
                                     static_cast<qsizetype>(kApplicationTitle.size())));
    setModal(true);

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()
                          ->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this)
                          .pixmap(iconSize, iconSize));
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_icon->setAccessibleName(QStringLiteral("Information"));

    const QString text = messageBoxText(message);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    // A word-wrapped label picks its own width; the box wants each line as long as it is, and
    // none longer than half the screen.
    const QFontMetrics metrics(m_text->font());
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    m_text->setFixedWidth(
        std::max(1, std::min(widest + 1, screenFor(parent)->geometry().width() / 2)));

    m_ok->setText(QStringLiteral("&OK"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_icon, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_text, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_ok, 1, 0, 1, 2, Qt::AlignHCenter);
    m_ok->setFocus();
}

QString MessageDialog::text() const
{
    return m_text->text();
}

void MessageDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        centreOnScreen(*this, screenFor(parentWidget()));
    }
    QDialog::showEvent(event);
}

void showMessageBox(std::string_view message, QWidget *parent)
{
    MessageDialog box(message, parent);
    box.exec();
}

} // namespace korvani
