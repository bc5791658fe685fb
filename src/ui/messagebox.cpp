#include "ui/messagebox.h"

#include "common/messagetext.h"
#include "common/texts.h"
#include "ui/placement.h"
#include "ui/qtstrings.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace korvani {

namespace {

QScreen *screenFor(const QWidget *widget)
{
    QScreen *screen = widget != nullptr ? widget->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

} // namespace

// The message, wrapped at word boundaries to a fixed width, and inside a word that is wider
// than that width on its own. A word-wrapped QLabel lets such a word run past its edge, where it
// is clipped; in a message that word is mostly the path, the one thing the user needs from it.
// It stays a QLabel, so that assistive technology reads the message as ever.
class MessageText final : public QLabel
{
public:
    explicit MessageText(QWidget *parent) : QLabel(parent) {}

    // Makes the text \p width pixels wide and as high as its wrapped lines.
    void setWrapWidth(int width)
    {
        m_width = width;
        setFixedSize(width, heightForWidth(width));
    }

    QStringList lines() const
    {
        QTextLayout layout;
        layOut(layout, m_width);
        QStringList lines;
        const QString &text = layout.text();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QString shown = text.mid(line.textStart(), line.textLength());
            if (shown.endsWith(QChar::LineSeparator)) {
                shown.chop(1);
            }
            lines << shown;
        }
        return lines;
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        QTextLayout layout;
        return static_cast<int>(std::ceil(layOut(layout, width)));
    }

    QSize sizeHint() const override { return {m_width, heightForWidth(m_width)}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QTextLayout layout;
        layOut(layout, contentsRect().width());
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        layout.draw(&painter, contentsRect().topLeft());
    }

private:
    // Lays the text out in lines of at most \p width pixels and returns their height.
    qreal layOut(QTextLayout &layout, int width) const
    {
        QString text = this->text();
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(text);
        layout.setFont(font());
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal leading = fontMetrics().leading();
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (height > 0) {
                height += leading;
            }
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return height;
    }

    int m_width = 1;
};

QString messageBoxText(std::string_view message)
{
    const std::string text = messageWithLineFeeds(message);
    return fromUtf8(text);
}

MessageDialog::MessageDialog(std::string_view message, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_icon(new QLabel(this)), m_text(new MessageText(this)), m_ok(new QPushButton(this))
{
    setWindowTitle(fromUtf8(kApplicationTitle));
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
    // Each line as long as it is, and none longer than half the screen.
    const QFontMetrics metrics(m_text->font());
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    m_text->setWrapWidth(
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

QStringList MessageDialog::shownLines() const
{
    return m_text->lines();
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
