#pragma once

// Test programs under xvfb-run have no window manager, so some window-manager
// atoms do not exist and the framework's window code asks for properties with
// atom 0. The X library's default error handler then ends the process; the
// framework installs its own quiet handler only in standalone applications,
// and a plug-in host installs one of its own. The test programs install the
// same quiet handler (the library is already loaded by the framework, or is
// loaded here).

#include <dlfcn.h>

namespace orvane::test
{

inline void quietXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr)
        return;
    if (auto set = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler")))
        set ([] (void*, void*) { return 0; });
}

} // namespace orvane::test
