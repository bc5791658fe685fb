#include "labelededit.h"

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
