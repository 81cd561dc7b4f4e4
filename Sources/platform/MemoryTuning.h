// MemoryTuning.h: how the process's allocator grows its memory.
//
// Lists of tens of thousands of items (a large folder, a search with many hits) are made on
// several worker threads at once, each allocating from an arena of its own. By default an arena
// grows in steps of 128 KB, and each step changes the process's memory map, which holds up the
// page faults of every other thread meanwhile: the workers then spend much of their time waiting
// for one another in the kernel. tuneAllocator() makes the arenas grow in steps of 16 MB (address
// space only: a page costs memory once it is used) and keep as much of their freed memory before
// giving it back.
//
//   int main() { platform::tuneAllocator(); ... }   // first, before any thread is started
#pragma once

namespace platform
{

// Sets the allocator's growth step (glibc's M_TOP_PAD). Does nothing with another C library.
void tuneAllocator();

} // namespace platform
