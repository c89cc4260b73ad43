// A loadable library that is not an FFGL module: it exports something, but no plugMain.
#if defined(_WIN32)
#define NOT_A_PLUGIN_EXPORT __declspec(dllexport)
#else
#define NOT_A_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" NOT_A_PLUGIN_EXPORT int notAPluginAnswer() {
    return 42;
}
