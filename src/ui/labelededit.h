#pragma once

// A single-line edit that carries its own label: the label stands above the edit, its left edge
// on the edit's and its bottom 3 pixels above the edit's top, and it moves, shows and hides with
// the edit. The edit takes its label's text as its accessible name and holds a text of any
// length. A key pressed with Alt, Ctrl or Meta never types into it.

#include "common/windowlayout.h"

#include <QLineEdit>

class QLabel;

namespace korvani {

class LabeledEdit : public QLineEdit
{
    Q_OBJECT

public:
    /// The room between the label's bottom edge and the edit's top edge.
    static constexpr int kLabelSpacing = kEditLabelGap;

    /// An edit in \p parent with the label \p caption beside it in the same parent.
    LabeledEdit(const QString &caption, QWidget *parent);

    /// The label; the edit owns it through their common parent.
    QLabel *EditLabel;

protected:
    /// Handles \p event as a line edit does, except that a key pressed with Alt, Ctrl or Meta
    /// inserts no text: it still runs the edit's own commands (Ctrl+V, Ctrl+Left, ...) and goes
    /// on to the window otherwise.
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeLabel();
};

} // namespace korvani
