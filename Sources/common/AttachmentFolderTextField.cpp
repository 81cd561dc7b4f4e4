// AttachmentFolderTextField.cpp: a read-only field whose click chooses a folder.
#include "AttachmentFolderTextField.h"

#include <QMouseEvent>

AttachmentFolderTextField::AttachmentFolderTextField(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
}

void AttachmentFolderTextField::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && m_delegate)
        m_delegate->changeAttachmentsDirectory(this);
}
