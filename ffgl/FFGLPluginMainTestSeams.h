// Test seams of the host dispatch, in the host ABI layer's library for unit tests; the module
// exports none of it and nothing in the module calls it.
#pragma once

#include "ffgl/FFGLPluginMain.h"

namespace ffgl_test {

// Replaces the registration the dispatch uses (null: the module's own). Deletes the current
// prototype first, so the next query builds one from the new factory.
void setRegistration(const FFGLPluginRegistration* registration);

// The prototype instance, or null when none exists.
CFFGLPlugin* prototype();

}  // namespace ffgl_test
