// PlainTextEditor.h: an editable plain-text view (a note field) that pastes and accepts drops of
// plain text only, and nothing from a clipboard or drag that offers no text: Qt's own insertion
// fails on a clipboard that offers no format at all, which is what a new desktop session's empty
// clipboard offers. Use it for every multi-line field the user can type into. GUI thread only.
#pragma once

#include <QPlainTextEdit>

class PlainTextEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};
