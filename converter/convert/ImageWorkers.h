#pragma once
// The image engine's worker pool: one per process, shared by every
// conversion (the desktop's and the server's), made when first needed.

#include <memory>

#include "platform/threads/WorkerPool.h"

namespace quon {

// The pool for the next conversion; a conversion keeps the pointer it got
// for its whole run, so a later resize never pulls threads from under it.
std::shared_ptr<WorkerPool> ImageWorkers();

// Threads of the pool from now on: 0 is DefaultWorkerCount(), 1 works on
// the converting thread alone.
void SetImageWorkerCount(unsigned threads);

}  // namespace quon
