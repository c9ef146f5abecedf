#pragma once

// Read ahead of the framework's VST3 client when it is compiled (see
// CMakeLists.txt beside this file). The module's entry point GetPluginFactory is
// ours (Vst3Entry.cpp) and wraps the framework's factory, which is compiled under
// another name. That name must not be exported: a host may look only for the
// entry points the format defines, and the Windows module exports exactly those.

#include <pluginterfaces/base/fplatform.h>

#undef SMTG_EXPORT_SYMBOL
#define SMTG_EXPORT_SYMBOL

#define GetPluginFactory orvaneFrameworkPluginFactory
