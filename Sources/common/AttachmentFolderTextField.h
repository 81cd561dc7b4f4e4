// AttachmentFolderTextField.h: the General pane's field showing the attachments folder. It is not
// edited by typing: a click asks its delegate to choose another folder (an open panel).
#pragma once

#include <QLineEdit>

class AttachmentFolderTextField;

class AttachmentFolderTextFieldDelegate
{
public:
    virtual ~AttachmentFolderTextFieldDelegate() = default;
    virtual void changeAttachmentsDirectory(AttachmentFolderTextField *field) = 0;
};

class AttachmentFolderTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit AttachmentFolderTextField(QWidget *parent = nullptr);

    AttachmentFolderTextFieldDelegate *customDelegate() const { return m_delegate; }
    void setCustomDelegate(AttachmentFolderTextFieldDelegate *delegate) { m_delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    AttachmentFolderTextFieldDelegate *m_delegate = nullptr; // not owned
};
