/* The non-system DLL that foreign_import.c links against. */
__declspec(dllexport) int helperValue(void) {
    return 3;
}
