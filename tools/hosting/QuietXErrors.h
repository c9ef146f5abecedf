#pragma once

// Under xvfb-run there is no window manager, so some window-manager atoms do
// not exist and the framework's window code asks for properties with atom 0.
// The X library's default error handler then ends the process; the framework
// installs its own quiet handler only in standalone applications, and a DAW
// installs one of its own. The host tools and the GUI test programs, which
// open windows without being either, install the same quiet handler (the
// library is already loaded by the framework, or is loaded here). Elsewhere
// than on Linux it does nothing.

#if defined(__linux__)
 #include <dlfcn.h>
#endif

namespace orvane
{

inline void quietXErrors()
{
#if defined(__linux__)
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr)
        return;
    if (auto set = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler")))
        set ([] (void*, void*) { return 0; });
#endif
}

} // namespace orvane
