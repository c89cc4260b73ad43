/*
 * Checks how GL entry points are found and loaded. resolveGlProcFrom asks a driver source and
 * falls back to a library source when the driver's answer is one of the failure values, while
 * resolveGlProc applies the same rule to the sources installed through the test seam.
 * loadGlEntryPoints asks the resolver for every name in kGlEntryPointNames in table order and
 * stores each answer in fx::gl, and ensureGlEntryPoints makes a single attempt per process. Fake
 * sources and a scripted resolver record their calls in globals, and GlLoaderTest resets the load
 * state before each test so that none starts loaded.
 */
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gl/GlEntryPoints.h"
#include "gl/GlTestSeams.h"
#include "tests/gl/GlLayerTest.h"

namespace {

using fxgltest::GlLayerTest;

// Turns an integer into a pointer so that fake answers can be compared with returned pointers.
void* asProc(std::uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// ---- the driver/library rule, with both sources faked ----

std::uintptr_t gDriverAnswer = 0;
int gDriverCalls = 0;
int gLibraryCalls = 0;
std::string gLibraryAskedFor;

void* fakeDriver(const char*) {
    ++gDriverCalls;
    return asProc(gDriverAnswer);
}
// Always answers 0xABC0 and records the name it was asked for, so a fallback can be recognised.
void* fakeLibrary(const char* name) {
    ++gLibraryCalls;
    gLibraryAskedFor = name;
    return asProc(0xABC0);
}

struct RuleCase {
    std::uintptr_t driverAnswer;
    bool libraryAsked;
};

// The driver answers 0, 1, 2, 3 and all ones count as failures and lead to the library; 4, an
// ordinary address and all ones minus 1 are returned unchanged.
TEST(GlProcResolution, DriverFailureValuesFallBackToTheLibraryOthersAreUsedAsIs) {
    const RuleCase cases[] = {
        {0, true},
        {1, true},
        {2, true},
        {3, true},
        {~std::uintptr_t{0}, true},
        {4, false},
        {0x7F001230, false},
        {~std::uintptr_t{0} - 1, false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.driverAnswer);
        gDriverAnswer = c.driverAnswer;
        gDriverCalls = gLibraryCalls = 0;
        gLibraryAskedFor.clear();

        void* direct = fx::resolveGlProcFrom("glUseProgram", fakeDriver, fakeLibrary);
        EXPECT_EQ(direct, asProc(c.libraryAsked ? 0xABC0 : c.driverAnswer));
        EXPECT_EQ(gLibraryCalls, c.libraryAsked ? 1 : 0);
        EXPECT_EQ(gLibraryAskedFor, c.libraryAsked ? "glUseProgram" : "");

        // resolveGlProc applies the same rule to the sources it is given.
        fx::setGlProcSourcesForTesting(fakeDriver, fakeLibrary);
        void* routed = fx::resolveGlProc("glUseProgram");
        fx::setGlProcSourcesForTesting(nullptr, nullptr);
        EXPECT_EQ(routed, direct);
        // Two driver calls: one from the direct call and one from the routed call, since the
        // counters are reset for each case.
        EXPECT_EQ(gDriverCalls, 2);
    }
    // No library at all: a failed driver answer resolves to nothing.
    gDriverAnswer = 1;
    // With no library source, a failing driver answer gives null rather than the failure value.
    EXPECT_EQ(fx::resolveGlProcFrom("glUseProgram", fakeDriver, nullptr), nullptr);
}

void* driverAlwaysFails(const char*) {
    return asProc(1);
}

// With the driver always failing and no library source given, resolveGlProc must return exactly
// what dlsym finds in libGL.so.1, and null for an unknown name.
TEST_F(GlLayerTest, FallbackTakesTheSystemLibrarysOwnExports) {
    // RTLD_NOLOAD only returns a handle for a library that is already loaded; it never loads one.
    void* libGl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libGl, nullptr) << "libGL.so.1 is not loaded in the test process";
    fx::setGlProcSourcesForTesting(driverAlwaysFails, nullptr);
    for (const char* name : {"glActiveTexture", "glBindTexture", "glGetStringi"}) {
        SCOPED_TRACE(name);
        void* expected = dlsym(libGl, name);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(fx::resolveGlProc(name), expected);
    }
    EXPECT_EQ(fx::resolveGlProc("glNoSuchEntryPointAnywhere"), nullptr);
    fx::setGlProcSourcesForTesting(nullptr, nullptr);
    dlclose(libGl);  // balances the RTLD_NOLOAD reference only
}

// ---- the loader and the once-per-process guard, with a scripted resolver ----

std::vector<std::string> gAsked;
std::string gMissing;  // the name the scripted resolver cannot resolve ("" = none)

// Records each name asked for and answers 0x1000 plus the count asked so far, so the first name
// gets 0x1001 and the 68th gets 0x1044. The name in gMissing gets null.
void* scriptedResolver(const char* name) {
    gAsked.emplace_back(name);
    if (gMissing == name) return nullptr;
    return asProc(0x1000 + gAsked.size());
}

class GlLoaderTest : public GlLayerTest {
  protected:
    // Skips its own setup if the base fixture failed, then resets the load state and installs the
    // scripted resolver.
    void SetUp() override {
        GlLayerTest::SetUp();
        if (HasFatalFailure()) return;
        fx::resetGlLoadStateForTesting();
        fx::setGlProcResolverForTesting(scriptedResolver);
        gAsked.clear();
        gMissing.clear();
    }
    // The expected sequence of requests: every table name, in table order.
    static std::vector<std::string> allNames() {
        return std::vector<std::string>(fx::kGlEntryPointNames,
                                        fx::kGlEntryPointNames + fx::kGlEntryPointCount);
    }
};

TEST_F(GlLoaderTest, LoadsAll68InTableOrderOnceAndThenNeverAgain) {
    ASSERT_EQ(fx::kGlEntryPointCount, 68);
    EXPECT_STREQ(fx::kGlEntryPointNames[0], "glActiveTexture");
    EXPECT_STREQ(fx::kGlEntryPointNames[67], "glGetStringi");

    // The first load asks for every name, in order, and stores each answer in its own slot.
    EXPECT_TRUE(fx::loadGlEntryPoints());
    EXPECT_EQ(gAsked, allNames());
    EXPECT_EQ(reinterpret_cast<void*>(fx::gl.glActiveTexture), asProc(0x1001));
    EXPECT_EQ(reinterpret_cast<void*>(fx::gl.glGetStringi), asProc(0x1000 + 68));

    gAsked.clear();
    // After a successful load, neither a direct load nor the guard asks the resolver again.
    EXPECT_TRUE(fx::loadGlEntryPoints());
    EXPECT_TRUE(fx::ensureGlEntryPoints());
    EXPECT_TRUE(fx::ensureGlEntryPoints());
    EXPECT_TRUE(gAsked.empty()) << "a loaded table was resolved again";
}

TEST_F(GlLoaderTest, OneMissingNameFailsTheLoadButEveryNameIsStillStored) {
    for (const char* missing :
         {"glActiveTexture", "glFenceSync", "glDrawElementsInstanced", "glGetStringi"}) {
        SCOPED_TRACE(missing);
        fx::resetGlLoadStateForTesting();
        gAsked.clear();
        gMissing = missing;
        EXPECT_FALSE(fx::loadGlEntryPoints());
        EXPECT_EQ(gAsked, allNames());
        // The entry-point list macro expands this once per slot, so exactly one null slot means
        // that every other answer was stored.
        int nullSlots = 0;
#define COUNT_NULL(ret, name, params) \
    if (fx::gl.name == nullptr) ++nullSlots;
        VYRFX_GL_ENTRY_POINTS(COUNT_NULL)
#undef COUNT_NULL
        EXPECT_EQ(nullSlots, 1);

        // A failed load is tried afresh by the next direct call, and can then succeed.
        gAsked.clear();
        gMissing.clear();
        EXPECT_TRUE(fx::loadGlEntryPoints());
        EXPECT_EQ(gAsked.size(), 68u);
    }
}

// After a failed first attempt the guard keeps returning false without asking again, even once
// every name could resolve.
TEST_F(GlLoaderTest, GuardNeverRetriesAFailedAttempt) {
    gMissing = "glActiveTexture";
    EXPECT_FALSE(fx::ensureGlEntryPoints());
    EXPECT_EQ(gAsked.size(), 68u);

    gMissing.clear();  // a "better context" now
    gAsked.clear();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(fx::ensureGlEntryPoints());
    EXPECT_TRUE(gAsked.empty()) << "the guard retried the load";
    EXPECT_EQ(fx::gl.glActiveTexture, nullptr);
}

// Without a current context nothing resolves, from either source, as with a Windows driver: a
// load then fails and leaves glActiveTexture null.
TEST_F(GlLoaderTest, WithoutACurrentContextNothingResolves) {
    // The real resolver is used here, with the context released so that no context is current.
    fx::setGlProcResolverForTesting(nullptr);
    fxhost::HeadlessGl* context = fxtest::sharedGl();
    ASSERT_NE(context, nullptr);
    context->doneCurrent();
    void* activeTexture = fx::resolveGlProc("glActiveTexture");
    void* bindTexture = fx::resolveGlProc("glBindTexture");
    const bool loaded = fx::loadGlEntryPoints();
    void* loadedActiveTexture = reinterpret_cast<void*>(fx::gl.glActiveTexture);
    // Results are captured first and the context is restored before any expectation, so a failure
    // cannot leave later tests without a current context.
    ASSERT_TRUE(context->makeCurrent()) << context->error();

    EXPECT_EQ(activeTexture, nullptr);
    EXPECT_EQ(bindTexture, nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loadedActiveTexture, nullptr);
    // A direct load tries again, and succeeds now that a context is current.
    EXPECT_TRUE(fx::loadGlEntryPoints());
    EXPECT_NE(fx::gl.glActiveTexture, nullptr);
}

TEST_F(GlLoaderTest, RealResolverFillsEveryEntryOnTheHeadlessContext) {
    // The real resolver; every slot must be non-null, and the resolved functions are then called
    // to show they work.
    fx::setGlProcResolverForTesting(nullptr);
    ASSERT_TRUE(fx::ensureGlEntryPoints());
#define EXPECT_SLOT(ret, name, params) EXPECT_NE(fx::gl.name, nullptr) << #name;
    VYRFX_GL_ENTRY_POINTS(EXPECT_SLOT)
#undef EXPECT_SLOT
    // The resolved functions act on the context that the host made (with EGL here).
    const GLuint shader = fx::gl.glCreateShader(GL_FRAGMENT_SHADER);
    EXPECT_NE(shader, 0u);
    fx::gl.glDeleteShader(shader);
    GLuint framebuffer = 0;
    fx::gl.glGenFramebuffers(1, &framebuffer);
    EXPECT_NE(framebuffer, 0u);
    fx::gl.glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace
