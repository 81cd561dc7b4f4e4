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
// Each new page still costs a fault, and on a virtual machine a fault costs several times what it
// does on bare metal: tens of thousands of new items make thousands of them. adviseHugePages(),
// called on a worker thread, asks the kernel to back the arena that thread allocates from with
// huge pages (2 MB, one fault each) where transparent huge pages are enabled (by default for
// regions so advised). It suits threads that keep what they allocate (items handed on to a list):
// memory allocated and freed over and over is given back and asked for again, and on a machine
// whose memory is full of cache each new huge page may make the kernel compact memory first. An
// arena's memory is used again by the later threads given it.
//
//   int main() { platform::tuneAllocator(); ... }   // first, before any thread is started
//   std::thread([] { platform::adviseHugePages(); makeManyItems(); });
#pragma once

namespace platform
{

// Sets the allocator's growth step (glibc's M_TOP_PAD). Does nothing with another C library.
void tuneAllocator();
// Asks for huge pages for the calling thread's arena. Does nothing for the main thread, with
// another C library, or where the kernel has no transparent huge pages.
void adviseHugePages();

} // namespace platform
