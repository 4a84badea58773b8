// The frame the system's small dialogs share: a picture on the left, their
// content on the right, a bar of buttons below.
#pragma once

#include <QStyle>

class QDialog;
class QDialogButtonBox;
class QLayout;

namespace ui {

void LayOutDialogFrame(QDialog* dialog, QStyle::StandardPixmap picture, QLayout* content,
                       QDialogButtonBox* buttons);

}  // namespace ui
