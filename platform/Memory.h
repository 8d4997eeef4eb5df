// Heap memory that the program freed goes back to the system. The allocator
// keeps freed memory for reuse; after a long text (its event list, its send
// queue, the editor's document) that would be a hundred megabytes or more
// held for nothing. Any thread; costs a walk over the heap, so callers use
// it only after freeing much.
#pragma once

namespace vyr {

void giveBackFreedMemory();

} // namespace vyr
