// libzip's interface. This folder has its own "zip.h" (the archive
// functions), which shadows libzip's header of the same name on the include
// path, so the build names libzip's header by its full path.
#pragma once

#ifdef ZVK_LIBZIP_HEADER
#include ZVK_LIBZIP_HEADER
#else
#error "ZVK_LIBZIP_HEADER (the path of libzip's zip.h) is not defined"
#endif
