/* A stand-in plug-in that imports from a DLL that is not part of Windows: the DLL table check
 * must reject it. */
#include <stdint.h>

__declspec(dllimport) int helperValue(void);

__declspec(dllexport) uint64_t __stdcall plugMain(uint32_t code, uint64_t input, void* instance) {
    return code + input + (uint64_t)helperValue() + (instance != 0);
}
__declspec(dllexport) void __stdcall SetLogCallback(void (*callback)(const char*)) {
    (void)callback;
}
