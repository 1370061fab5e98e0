// The scroll text's GPU program. Unlike the shader toolbox this loader never
// ends the process on a shader error: it prints every driver log on standard
// output and hands the program back, good or not, counting what failed
// (assets/asset_load.h) so that a reload can keep the program it had.
#include "assets/text_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/asset_load.h"
#include "base/files.h"

// True when a shader compiled or a program linked.
static bool text_status_ok(GLuint object, bool is_program) {
    GLint status = GL_FALSE;
    if (is_program) glGetProgramiv(object, GL_LINK_STATUS, &status);
    else glGetShaderiv(object, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

// Prints a shader's or program's info log, if the driver reports one.
static void text_print_log(GLuint object, bool is_program) {
    GLint length = 0;
    if (is_program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return;
    char* log = (char*)calloc((size_t)length + 1, 1);
    if (is_program) glGetProgramInfoLog(object, length, nullptr, log);
    else glGetShaderInfoLog(object, length, nullptr, log);
    printf("%s\n", log);
    free(log);
}

// Compiles one shader from its source and prints its progress line and log;
// a failed compile is counted.
static void text_compile(GLuint shader, const char* path, const std::string& source) {
    printf("Compiling shader : %s\n", path);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    text_print_log(shader, false);
    if (!text_status_ok(shader, false)) asset_load_failed();
}

GLuint load_text_program(void) {
    GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    std::string vertex_source;
    std::string fragment_source;
    if (!read_whole_file(TEXT_VERTEX_PATH, &vertex_source)) {
        printf("Impossible to open %s. Are you in the right directory ? Don't forget to read the FAQ !\n",
               TEXT_VERTEX_PATH);
        fflush(stdout);
        asset_load_failed();
        if (asset_load_mode() == ASSET_LOAD_START) getchar();
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    // A missing fragment shader compiles as empty text, and the driver's log says so.
    read_whole_file(TEXT_FRAGMENT_PATH, &fragment_source);

    text_compile(vertex, TEXT_VERTEX_PATH, vertex_source);
    text_compile(fragment, TEXT_FRAGMENT_PATH, fragment_source);

    printf("Linking program\n");
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    text_print_log(program, true);
    if (!text_status_ok(program, true)) asset_load_failed();

    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}
