// HeadlessGl with WGL: a hidden window that is never shown, a pixel format on its device
// context, and a core-profile context made with wglCreateContextAttribsARB. That function is
// only reachable through a context, so a throw-away legacy context on the same window
// resolves it first. Rendering goes to framebuffer objects; the window's surface is unused.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/HeadlessGl.h"

namespace fxhost {

namespace {

// WGL_ARB_create_context / WGL_ARB_create_context_profile (values from the OpenGL registry).
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x00000001;

using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const char kWindowClassName[] = "VyrFXHeadlessGl";

std::string win32Failure(const char* step) {
    const DWORD code = GetLastError();
    char text[32];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));
    return std::string("headless GL: ") + step + " failed (Windows error " + text + ")";
}

template <typename Fn>
Fn toFunction(void* address) {
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function pointers differ in size");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

// The window class is registered once per process and never unregistered. Threads that make
// contexts at once share one registration: the static is initialised thread-safely, and a
// failure is tried again by the next call.
bool registerWindowClass(std::string& error) {
    static std::atomic<bool> registered{false};
    static std::mutex registering;
    if (registered.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(registering);
    if (registered.load(std::memory_order_relaxed)) return true;
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = static_cast<UINT>(sizeof windowClass);
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClassName;
    if (RegisterClassExA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        error = win32Failure("RegisterClassExA");
        return false;
    }
    registered.store(true, std::memory_order_release);
    return true;
}

// A window that is never shown: CreateWindowExA without WS_VISIBLE and no ShowWindow.
HWND createHiddenWindow(std::string& error) {
    if (!registerWindowClass(error)) return nullptr;
    HWND window = CreateWindowExA(0, kWindowClassName, "VyrFX headless GL",
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 64,
                                  64, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) error = win32Failure("CreateWindowExA (hidden window)");
    return window;
}

bool setPixelFormat(HDC dc, std::string& error) {
    PIXELFORMATDESCRIPTOR wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.nSize = static_cast<WORD>(sizeof wanted);
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cAlphaBits = 8;
    wanted.cDepthBits = 24;
    wanted.cStencilBits = 8;
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &wanted);
    if (format == 0) {
        error = win32Failure("ChoosePixelFormat (RGBA8, OpenGL, double-buffered)");
        return false;
    }
    PIXELFORMATDESCRIPTOR chosen;
    std::memset(&chosen, 0, sizeof chosen);
    DescribePixelFormat(dc, format, static_cast<UINT>(sizeof chosen), &chosen);
    if (SetPixelFormat(dc, format, &chosen) != TRUE) {
        error = win32Failure("SetPixelFormat");
        return false;
    }
    return true;
}

// Resolves wglCreateContextAttribsARB through a legacy context that is deleted again.
CreateContextAttribsFn resolveCreateContextAttribs(HDC dc, std::string& error) {
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr) {
        error = win32Failure("wglCreateContext (legacy context)");
        return nullptr;
    }
    if (wglMakeCurrent(dc, legacy) != TRUE) {
        error = win32Failure("wglMakeCurrent (legacy context)");
        wglDeleteContext(legacy);
        return nullptr;
    }
    auto createContextAttribs =
        toFunction<CreateContextAttribsFn>(HeadlessGl::procAddress("wglCreateContextAttribsARB"));
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (createContextAttribs == nullptr) {
        error =
            "headless GL: the WGL driver has no wglCreateContextAttribsARB, so it cannot "
            "make a core-profile context";
    }
    return createContextAttribs;
}

}  // namespace

void* HeadlessGl::procAddress(const char* name) {
    if (name == nullptr) return nullptr;
    // The driver answers for extension and post-1.1 names; some drivers give small integers
    // or -1 instead of null for names they do not know.
    PROC driver = wglGetProcAddress(name);
    void* address = nullptr;
    static_assert(sizeof(address) == sizeof(driver), "function pointers differ in size");
    std::memcpy(&address, &driver, sizeof(address));
    const auto bits = reinterpret_cast<std::uintptr_t>(address);
    if (bits > 3 && bits != ~static_cast<std::uintptr_t>(0)) return address;
    // GL 1.1 functions are plain exports of the system GL library, which this program links.
    static HMODULE systemGl = LoadLibraryA("opengl32.dll");
    if (systemGl == nullptr) return nullptr;
    FARPROC exported = GetProcAddress(systemGl, name);
    std::memcpy(&address, &exported, sizeof(address));
    return address;
}

bool HeadlessGl::create(int major, int minor) {
    if (context_ != nullptr) {
        fail("headless GL: create() called on a live context; release() it first");
        return false;
    }
    std::string message;
    HWND window = createHiddenWindow(message);
    if (window == nullptr) {
        fail(message);
        return false;
    }
    HDC dc = GetDC(window);
    auto abandon = [&](const std::string& why) {
        fail(why);
        if (dc != nullptr) ReleaseDC(window, dc);
        DestroyWindow(window);
        return false;
    };
    if (dc == nullptr) return abandon(win32Failure("GetDC (hidden window)"));
    if (!setPixelFormat(dc, message)) return abandon(message);
    CreateContextAttribsFn createContextAttribs = resolveCreateContextAttribs(dc, message);
    if (createContextAttribs == nullptr) return abandon(message);

    const int attributes[] = {
        kWglContextMajorVersion,   major, kWglContextMinorVersion, minor, kWglContextProfileMask,
        kWglContextCoreProfileBit, 0};
    HGLRC context = createContextAttribs(dc, nullptr, attributes);
    if (context == nullptr) {
        return abandon(win32Failure(("wglCreateContextAttribsARB(OpenGL " + std::to_string(major) +
                                     "." + std::to_string(minor) + " core)")
                                        .c_str()));
    }
    if (wglMakeCurrent(dc, context) != TRUE) {
        const std::string why = win32Failure("wglMakeCurrent (core context)");
        wglDeleteContext(context);
        return abandon(why);
    }
    display_ = dc;
    context_ = context;
    window_ = window;
    if (!finishCreate(major, minor)) {
        const std::string why = error_;
        release();
        error_ = why;
        return false;
    }
    return true;
}

bool HeadlessGl::makeCurrent() {
    if (context_ == nullptr) {
        fail("headless GL: makeCurrent() on a context that was not created");
        return false;
    }
    if (wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_)) != TRUE) {
        fail(win32Failure("wglMakeCurrent"));
        return false;
    }
    error_.clear();
    return true;
}

void HeadlessGl::doneCurrent() {
    if (context_ == nullptr) return;
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
}

void HeadlessGl::release() {
    if (context_ != nullptr) {
        if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(static_cast<HGLRC>(context_));
    }
    if (window_ != nullptr) {
        HWND window = static_cast<HWND>(window_);
        if (display_ != nullptr) ReleaseDC(window, static_cast<HDC>(display_));
        DestroyWindow(window);
    }
    display_ = nullptr;
    context_ = nullptr;
    window_ = nullptr;
    gl_ = HostGl{};
    major_ = 0;
    minor_ = 0;
    version_.clear();
    renderer_.clear();
}

}  // namespace fxhost
