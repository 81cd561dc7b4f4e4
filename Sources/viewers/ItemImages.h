// ItemImages.h: the small images of the item viewers that have no file of their own: the member
// icons of distribution lists ("people_user", "people_group") and the note icons by colour.
#pragma once

#include <QColor>
#include <QImage>

namespace itemviewers
{

QImage personIcon(int size = 32);
QImage groupIcon(int size = 32);
// A note sheet in `color` (the note's colour, PSTNote::noteColor).
QImage noteIcon(const QColor &color, int size = 32);
// The note icon of that name (PSTNote::noteIconName: "note_blue", "note_green", "note_pink",
// "note_yellow", "note_white") in the colour of the notes it stands for; a null image for any
// other name.
QImage noteIconNamed(const QString &name, int size = 32);

} // namespace itemviewers
