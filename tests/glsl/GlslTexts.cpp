// Writes the exact GLSL texts the module compiles, one vertex and one fragment file per
// program, for an offline GLSL front end to check (check-glsl.cmake). The texts come from the
// module's own program list and splice, so the check follows every change to either.
//
//   glsl_texts OUTDIR               every program an instance builds
//   glsl_texts OUTDIR FRAGMENT.glsl one program from that fragment text, spliced the same way
//
// Each program written is named on standard output, one per line; its texts are
// OUTDIR/<name>.vert and OUTDIR/<name>.frag. Exit code 2 on bad use or a file that cannot be
// read or written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "effect/GhostPasses.h"
#include "gl/ShaderProgram.h"

namespace {

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "glsl_texts: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

bool writeProgram(const std::string& dir, const std::string& name, const char* fragment,
                  const char* vertex) {
    const fx::StageTexts texts = fx::ShaderProgram::stageTexts(fragment, vertex);
    if (!writeText(dir + "/" + name + ".vert", texts.vertex) ||
        !writeText(dir + "/" + name + ".frag", texts.fragment)) {
        return false;
    }
    std::printf("%s\n", name.c_str());
    return true;
}

std::string stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: glsl_texts OUTDIR [FRAGMENT.glsl]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "glsl_texts: cannot read %s\n", argv[2]);
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return writeProgram(dir, stem(argv[2]), text.str().c_str(), nullptr) ? 0 : 2;
    }
    for (std::size_t i = 0; i < echo::kProgramCount; ++i) {
        const echo::ProgramSource source = echo::programSource(i);
        if (!writeProgram(dir, source.name, source.fragment, source.vertex)) return 2;
    }
    return 0;
}
