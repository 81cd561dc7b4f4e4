// PlainTextEditor.cpp: see the header.
#include "PlainTextEditor.h"

#include <QMimeData>

// Both overrides check for text themselves; insertion goes through the cursor, so it replaces any
// selection as one undoable edit.
bool PlainTextEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

void PlainTextEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly() || !source->hasText())
        return;
    textCursor().insertText(source->text());
    ensureCursorVisible();
}
