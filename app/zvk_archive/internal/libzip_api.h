// libzip's interface. This folder has its own "zip.h" (the archive
// functions), which shadows libzip's header of the same name on the include
// path, so the build names libzip's header by its full path.
#pragma once

#ifdef ZVK_LIBZIP_HEADER
// Named by its path, the header is not found in a system folder and would get
// our warning set; its zip_stat function beside struct zip_stat is its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include ZVK_LIBZIP_HEADER
#pragma GCC diagnostic pop
#else
#error "ZVK_LIBZIP_HEADER (the path of libzip's zip.h) is not defined"
#endif
