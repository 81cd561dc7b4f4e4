// ItemViewerRegistry.h: the viewers of the main window's content area, registered with
// ItemViewerFactory. ApplicationSession calls registerItemViewers() once, before the main window
// exists; each viewer library's tab is added here.
#pragma once

namespace itemviewers
{

// Registers the maker of every viewer that exists (idempotent).
void registerItemViewers();

} // namespace itemviewers
