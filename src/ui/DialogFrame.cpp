// The shared dialog frame.
#include "ui/DialogFrame.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ui {

// Parents the picture label to the dialog. Building the QVBoxLayout on the dialog makes it the
// dialog's layout, so the dialog takes ownership of the nested layouts and of the content and
// buttons.
void LayOutDialogFrame(QDialog* dialog, QStyle::StandardPixmap picture, QLayout* content,
                       QDialogButtonBox* buttons) {
  auto* image = new QLabel(dialog);
  image->setPixmap(dialog->style()->standardIcon(picture).pixmap(64, 64));
  // Top alignment keeps the 64x64 picture level with the first line of content when the content is
  // taller than the picture.
  image->setAlignment(Qt::AlignTop);
  auto* top = new QHBoxLayout;
  top->addWidget(image);
  top->addLayout(content);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(top);
  layout->addWidget(buttons);
}

}  // namespace ui
