/* A program that imports a DLL Windows does not have (ModuleFixture.c). */

__declspec (dllimport) int ExtraExport (void);

int main (void) { return ExtraExport() == 42 ? 0 : 1; }
