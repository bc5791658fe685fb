#include "ui/labelededit.h"

#include <QKeyEvent>
#include <QLabel>

#include <limits>

namespace korvani {

LabeledEdit::LabeledEdit(const QString &caption, QWidget *parent)
    : QLineEdit(parent), EditLabel(new QLabel(caption, parent))
{
    EditLabel->setTextFormat(Qt::PlainText);
    EditLabel->setBuddy(this);
    EditLabel->adjustSize();
    setAccessibleName(caption);
    // The edit holds one line of any length; Qt's own cap would cut a long search text at 32,767.
    setMaxLength(std::numeric_limits<int>::max());
    placeLabel();
}

void LabeledEdit::keyPressEvent(QKeyEvent *event)
{
    // Qt types the text of a key that no shortcut took, Alt's included: Alt+D would turn "rot"
    // into "rotd" and so change what a run deletes. The edit's commands go by the key and its
    // modifiers, so they still work without the text.
    constexpr Qt::KeyboardModifiers commandModifiers =
        Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
    if ((event->modifiers() & commandModifiers) == Qt::NoModifier || event->text().isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent command(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                      event->isAutoRepeat(), static_cast<quint16>(event->count()), event->device());
    command.setTimestamp(event->timestamp());
    QLineEdit::keyPressEvent(&command);
    event->setAccepted(command.isAccepted());
}

void LabeledEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    placeLabel();
}

void LabeledEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeLabel();
}

void LabeledEdit::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    EditLabel->setVisible(true);
}

void LabeledEdit::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    if (!isVisibleTo(parentWidget())) {
        EditLabel->setVisible(false);
    }
}

void LabeledEdit::placeLabel()
{
    const Point corner = editLabelTopLeft(Rect{x(), y(), width(), height()}, EditLabel->height());
    EditLabel->move(corner.x, corner.y);
}

} // namespace korvani
