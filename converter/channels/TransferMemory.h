#pragma once
// Keeps the memory of a long session flat across transfers. Every transfer
// starts and ends its own threads (the queue's workers and finisher, the
// built-in server's); glibc gives a new thread an arena of its own while
// there are fewer than eight per core, and an arena keeps the pages it once
// held. So each transfer's peak (its documents, archive and kept answers,
// tens of megabytes) stayed behind in yet another arena.

namespace quon {

// Lets the process's threads share a few arenas (one per core, at most
// eight) from now on, and keeps glibc's size above which a block gets a
// mapping of its own where it starts. Called before a transfer's threads
// start; only the first call does anything.
void BoundMallocArenas();

// Gives the pages of freed memory back to the system; called when a
// transfer has ended.
void ReleaseFreedMemory();

}  // namespace quon
