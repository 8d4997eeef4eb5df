#include "platform/Memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vyr {

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace vyr
