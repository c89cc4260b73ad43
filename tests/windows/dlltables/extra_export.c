/* A stand-in plug-in that exports one function too many: the DLL table check must reject it. */
#include <stdint.h>

__declspec(dllexport) uint64_t __stdcall plugMain(uint32_t code, uint64_t input, void* instance) {
    return code + input + (instance != 0);
}
__declspec(dllexport) void __stdcall SetLogCallback(void (*callback)(const char*)) {
    (void)callback;
}
__declspec(dllexport) int extraExport(void) {
    return 7;
}
