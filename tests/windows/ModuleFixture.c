/* A DLL with one export more than a VST3 module may have, and a non-system
   DLL for ImportFixture.c to import: the module check must refuse both. */

__declspec (dllexport) void* GetPluginFactory (void) { return 0; }
__declspec (dllexport) int InitDll (void) { return 1; }
__declspec (dllexport) int ExitDll (void) { return 1; }
__declspec (dllexport) int ExtraExport (void) { return 42; }
