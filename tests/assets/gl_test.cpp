// Shader toolbox, render targets, TGA textures and the text program under a
// real GL context (hidden window, software renderer).
#include <unistd.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "assets/shader.h"
#include "assets/text_program.h"
#include "assets/tga.h"
#include "tests/support/capture.h"
#include "tests/support/gl_context.h"
#include "tests/support/process.h"

// The macro must expand to a string literal, since it is joined to the next one at compile time.
// The trailing slash is needed because tests append bare file names.
static const std::string FIXTURES = DEMO_SOURCE_DIR "/tests/assets/fixtures/";

// Each component lies outside 0 to 1, so a normalized fixed-point target would clamp all four and
// the float test would notice.
static const char* GL_TEST_CONSTANT_FRAG =
    "#version 150\nin vec2 texcoord;\nout vec4 color;\n"
    "void main(void){color=vec4(3.5, -2.0, 100.0, -0.5);}\n";
static const char* GL_TEST_TEXCOORD_FRAG =
    "#version 150\nin vec2 texcoord;\nout vec4 color;\nvoid main(void){color=vec4(texcoord, 0.0, 1.0);}\n";

// The tests share GL state within the process, so whatever one leaves bound or enabled can affect
// the next. The fixture resets the framebuffer, the viewport and the pending errors; other state
// is up to each test.
class AssetsGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_gl_context()) GTEST_SKIP() << "no display";
        // The result is dropped on purpose. Tests expect a count of 0 at their end, so errors left
        // by an earlier test have to be consumed first.
        test_gl_error_count();
    }
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    }
};

// A fullscreen program from a fragment shader text.
static GLuint gl_test_fullscreen(const char* fragment_source) {
    // Use this only with sources that compile and link: outside a reload a failure ends the
    // process, and the whole test run with it.
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
    GLuint program = link_program(vertex, fragment);
    // Deleting an attached shader only marks it. GL keeps it until the program is deleted, so
    // callers have just the program to release.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

static GLint gl_test_int(GLenum name) {
    // A query that fails leaves the variable untouched, so this helper and the three below return
    // 0 in that case.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Asks about the texture currently bound to the 2D target, so the caller must have the right one
// bound.
static GLint gl_test_level(GLenum parameter, GLint level = 0) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, parameter, &value);
    return value;
}

static GLint gl_test_param(GLenum parameter) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

// Asks about the framebuffer currently bound, so an attachment has to be looked up before another
// framebuffer is made.
static GLint gl_test_attachment(GLenum attachment, GLenum parameter) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, parameter, &value);
    return value;
}

TEST_F(AssetsGl, FloatTargetKeepsValuesOutsideZeroToOne) {
    GLuint texture = make_float_target();
    // The new texture is left bound, and the size, filter and wrap queries that follow depend on
    // that.
    EXPECT_EQ((GLuint)gl_test_int(GL_TEXTURE_BINDING_2D), texture);
    EXPECT_EQ(gl_test_level(GL_TEXTURE_WIDTH), 1920);
    EXPECT_EQ(gl_test_level(GL_TEXTURE_HEIGHT), 1080);
    EXPECT_EQ(gl_test_level(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // The new framebuffer is left bound as well, so the status check, the draw and the pixel read
    // below all act on it.
    GLuint framebuffer = make_target_framebuffer(texture);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    GLuint program = gl_test_fullscreen(GL_TEST_CONSTANT_FRAG);
    // The depth buffer has not been cleared, so its contents are undefined and a depth test could
    // reject the quad.
    glDisable(GL_DEPTH_TEST);
    draw_fullscreen_quad(program);
    float pixel[4] = {0, 0, 0, 0};
    // Reads the centre of the 1920 by 1080 target as floats, so the values come back without being
    // squeezed into 0 to 1.
    glReadPixels(960, 540, 1, 1, GL_RGBA, GL_FLOAT, pixel);
    EXPECT_FLOAT_EQ(pixel[0], 3.5f);
    EXPECT_FLOAT_EQ(pixel[1], -2.0f);
    EXPECT_FLOAT_EQ(pixel[2], 100.0f);
    EXPECT_FLOAT_EQ(pixel[3], -0.5f);
    EXPECT_EQ(test_gl_error_count(), 0);
    glDeleteProgram(program);
    free_target_framebuffer(framebuffer);
    glDeleteTextures(1, &texture);
}

// The depth buffer follows the texture's size, and the framebuffer stays bound
// so the next attachment lands on it.
TEST_F(AssetsGl, TargetFramebufferSizesDepthFromTextureAndStaysBound) {
    GLuint textures[2];
    glGenTextures(2, textures);
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        // The null pointer reserves storage without filling it. Width and height differ, so a
        // depth buffer made with the two swapped would be caught.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    GLuint framebuffer = make_target_framebuffer(textures[0]);
    ASSERT_NE(framebuffer, 0u);
    EXPECT_EQ((GLuint)gl_test_int(GL_FRAMEBUFFER_BINDING), framebuffer);
    // The loop above left the second texture bound, so a binding of 0 shows that
    // make_target_framebuffer changes the 2D binding. Callers must bind their texture again before
    // using it.
    EXPECT_EQ(gl_test_int(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ((GLuint)gl_test_attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), textures[0]);
    // The type has to be settled first: the attached name is a renderbuffer name only when the
    // type says so, and the checks below treat it as one.
    ASSERT_EQ(gl_test_attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_RENDERBUFFER);
    GLuint depth = (GLuint)gl_test_attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    // The depth renderbuffer is still bound, and the three queries that follow read whichever one
    // is bound.
    EXPECT_EQ((GLuint)gl_test_int(GL_RENDERBUFFER_BINDING), depth);
    GLint width = 0, height = 0, format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(format, GL_DEPTH_COMPONENT24);

    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, textures[1], 0);
    EXPECT_EQ((GLuint)gl_test_attachment(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), textures[1]);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    EXPECT_EQ(test_gl_error_count(), 0);
    free_target_framebuffer(framebuffer);
    glDeleteTextures(2, textures);
}

// Freeing releases the hidden depth renderbuffer too, and leaves the caller's
// binding alone unless it was the freed framebuffer.
TEST_F(AssetsGl, FreeTargetFramebufferReleasesItsDepthBuffer) {
    GLuint texture = make_float_target();
    GLuint first = make_target_framebuffer(texture);
    // Looked up now, while the first framebuffer is bound. Once the second is made, the same query
    // would give the second one's depth buffer.
    GLuint first_depth = (GLuint)gl_test_attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    // Both framebuffers share one colour texture, but each needs a depth buffer of its own;
    // otherwise freeing the first would damage the second.
    GLuint second = make_target_framebuffer(texture);
    GLuint second_depth = (GLuint)gl_test_attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    // Confirms that the name is live at this point, which gives the later check that it is gone
    // its meaning.
    ASSERT_TRUE(glIsRenderbuffer(first_depth));

    free_target_framebuffer(first);  // another one is bound
    EXPECT_FALSE(glIsFramebuffer(first));
    EXPECT_FALSE(glIsRenderbuffer(first_depth));
    EXPECT_EQ((GLuint)gl_test_int(GL_FRAMEBUFFER_BINDING), second);

    free_target_framebuffer(second);  // the bound one
    EXPECT_FALSE(glIsFramebuffer(second));
    EXPECT_FALSE(glIsRenderbuffer(second_depth));
    EXPECT_EQ(gl_test_int(GL_FRAMEBUFFER_BINDING), 0);

    // Zero must be accepted without raising a GL error, so callers can free a target they did not
    // make.
    free_target_framebuffer(0);
    EXPECT_EQ(test_gl_error_count(), 0);

    // Scene switches build and free targets over and over; no name survives.
    std::vector<GLuint> depths;
    for (int i = 0; i < 20; i++) {
        GLuint framebuffer = make_target_framebuffer(texture);
        depths.push_back((GLuint)gl_test_attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
        free_target_framebuffer(framebuffer);
    }
    // Checked after the loop because GL may hand a freed name out again. The list can then hold
    // the same name more than once, which does no harm since none may be live by now.
    for (GLuint depth : depths) EXPECT_FALSE(glIsRenderbuffer(depth));
    glDeleteTextures(1, &texture);
    EXPECT_EQ(test_gl_error_count(), 0);
}

// The quad covers the viewport with texcoord 0..1, is uploaded once and is
// reused by every program, across a teardown and rebuild of everything else.
TEST_F(AssetsGl, FullscreenQuadCoversViewportAndIsMadeOnce) {
    GLuint texture = make_float_target();
    GLuint framebuffer = make_target_framebuffer(texture);
    // Restricts drawing to the lower left 64 by 32 pixels of the large target. Texcoord then runs
    // from 0 to 1 across that small area, and each pixel can be checked.
    glViewport(0, 0, 64, 32);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);  // both triangles must wind counter-clockwise
    glCullFace(GL_BACK);
    // The shader cannot produce -1, so a pixel the quad missed stands out. A float target stores
    // the negative clear colour as it is.
    glClearColor(-1, -1, -1, -1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLuint program = gl_test_fullscreen(GL_TEST_TEXCOORD_FRAG);
    draw_fullscreen_quad(program);
    glDisable(GL_CULL_FACE);
    // The draw leaves its vertex buffer bound, which is how the test learns the name of a buffer
    // it is given no other access to.
    GLuint quad = (GLuint)gl_test_int(GL_ARRAY_BUFFER_BINDING);
    ASSERT_NE(quad, 0u);
    EXPECT_EQ((GLuint)gl_test_int(GL_CURRENT_PROGRAM), program);
    GLint pos = glGetAttribLocation(program, "pos");
    // Starts at 1 so that a query which fails and writes nothing is not mistaken for a disabled
    // attribute.
    GLint enabled = 1;
    glGetVertexAttribiv((GLuint)pos, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // Two triangles of three vertices, each vertex two floats of four bytes: 6 * 2 * 4 = 48.
    EXPECT_EQ(size, 48);

    std::vector<float> pixels(64 * 32 * 4);
    glReadPixels(0, 0, 64, 32, GL_RGBA, GL_FLOAT, pixels.data());
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 64; x++) {
            const float* p = &pixels[(y * 64 + x) * 4];
            // Values are interpolated at pixel centres, hence the half. Column 0 gives 0.5 / 64 =
            // 0.0078125 and column 63 gives 63.5 / 64 = 0.9921875. Row 0 is the bottom row.
            ASSERT_NEAR(p[0], ((float)x + 0.5f) / 64.0f, 1e-4f) << x << "," << y;
            ASSERT_NEAR(p[1], ((float)y + 0.5f) / 32.0f, 1e-4f) << x << "," << y;
            ASSERT_EQ(p[3], 1.0f) << x << "," << y;
        }
    }

    // A scene teardown and rebuild: every other object goes and comes back.
    glDeleteProgram(program);
    free_target_framebuffer(framebuffer);
    glDeleteTextures(1, &texture);
    // Without this unbinding, the old buffer could still be bound from the first draw, and the
    // comparison after the second draw would prove nothing.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    texture = make_float_target();
    framebuffer = make_target_framebuffer(texture);
    GLuint other = gl_test_fullscreen(GL_TEST_CONSTANT_FRAG);
    draw_fullscreen_quad(other);
    // The same name after the rebuild shows that the quad was reused, so teardown code must not
    // delete this buffer.
    EXPECT_EQ((GLuint)gl_test_int(GL_ARRAY_BUFFER_BINDING), quad);
    EXPECT_TRUE(glIsBuffer(quad));
    EXPECT_EQ(test_gl_error_count(), 0);
    glDeleteProgram(other);
    free_target_framebuffer(framebuffer);
    glDeleteTextures(1, &texture);
}

TEST_F(AssetsGl, CompileLogsOnlyWhatTheDriverReports) {
    GLuint shader = 0;
    // Stream 2 is standard error, where the toolbox prints its logs.
    std::string quiet = capture_stream(2, [&] { shader = compile_shader(GL_FRAGMENT_SHADER, GL_TEST_TEXCOORD_FRAG); });
    EXPECT_EQ(quiet, "");
    EXPECT_NE(shader, 0u);
    glDeleteShader(shader);

    // The driver's shader cache drops the log of a source it has seen before,
    // so this run's source is its own.
    std::string warning = "#version 150\nout vec4 c;\nvoid main(void){float unset_value; c=vec4(unset_value);}\n// " +
                          std::to_string(getpid()) + " " + std::to_string(time(nullptr)) + "\n";
    std::string logged = capture_stream(2, [&] { shader = compile_shader(GL_FRAGMENT_SHADER, warning.c_str()); });
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    EXPECT_EQ(logged.rfind("Shader compile log:\n", 0), 0u) << logged;
    EXPECT_NE(logged.find("unset_value"), std::string::npos) << logged;
    GLint status = GL_FALSE;
    // The source draws a warning and still compiles. The log therefore cannot be taken as a sign
    // of failure; the compile status decides.
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
    glDeleteShader(shader);
}

// Either order of shaders links; outputs are bound by name whatever their
// declaration order; a successful link prints nothing.
TEST_F(AssetsGl, LinksInEitherOrderAndBindsNamedOutputs) {
    const char* fragment_source =
        "#version 150\nin vec2 texcoord;\nout vec4 outFloor;\nout vec4 outColor;\n"
        "void main(void){outColor=vec4(1.0);outFloor=vec4(texcoord,0.0,1.0);}\n";
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
    // An output's place in this array is its colour number. The shader declares outFloor first, so
    // numbering by declaration order would swap the two and fail the checks below.
    const char* const names[2] = {"outColor", "outFloor"};
    GLuint program = 0;
    std::string err = capture_stream(2, [&] { program = link_program_with_outputs(fragment, vertex, names); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(glGetFragDataLocation(program, "outColor"), 0);
    EXPECT_EQ(glGetFragDataLocation(program, "outFloor"), 1);
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 2);  // linking leaves the shaders to the caller

    GLuint plain = 0;
    // The same two shader objects are linked into a second program. This works because the first
    // link neither detached nor deleted them.
    err = capture_stream(2, [&] { plain = link_program(fragment, vertex); });
    EXPECT_EQ(err, "");
    GLint status = GL_FALSE;
    glGetProgramiv(plain, GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glDeleteProgram(program);
    glDeleteProgram(plain);
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(AssetsGl, FullscreenProgramFromFile) {
    std::string path = make_temp_dir("fullscreen") + "/constant.frag.glsl";
    ASSERT_TRUE(write_file(path, GL_TEST_CONSTANT_FRAG));
    GLuint program = make_fullscreen_program(path.c_str());
    // The count starts at -1, so a query that wrote nothing could not pass for a real number of
    // shaders.
    GLint status = GL_FALSE, attached = -1;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(status, GL_TRUE);
    // Must stop here on any other count, since the loop below reads both array entries as shader
    // names.
    ASSERT_EQ(attached, 2);
    GLuint shaders[2] = {0, 0};
    glGetAttachedShaders(program, 2, nullptr, shaders);
    // The shaders are marked for deletion but still attached, so their names remain valid to query
    // until the program is deleted.
    for (GLuint shader : shaders) {
        GLint deleted = GL_FALSE;
        glGetShaderiv(shader, GL_DELETE_STATUS, &deleted);
        EXPECT_EQ(deleted, GL_TRUE);  // they go with the program
    }
    EXPECT_GE(glGetAttribLocation(program, "pos"), 0);
    glDeleteProgram(program);
    EXPECT_EQ(test_gl_error_count(), 0);
}

// The uploaded texels read back as the image's colours, for a 24-bit image
// whose rows are not 4-byte multiples and for a 32-bit one with alpha.
TEST_F(AssetsGl, TgaTexturesHoldTheImageColours) {
    // A row of this image is 5 * 3 = 15 bytes, which an alignment of 8 would read as 16. The
    // loader has to set its own alignment for the upload and then put back the unusual 8 checked
    // below.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    GLuint rgb = texture_from_tga((FIXTURES + "rgb_5x3.tga").c_str());
    ASSERT_NE(rgb, 0u);
    EXPECT_EQ(gl_test_int(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ((GLuint)gl_test_int(GL_TEXTURE_BINDING_2D), rgb);
    EXPECT_EQ(gl_test_level(GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(gl_test_param(GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(gl_test_level(GL_TEXTURE_WIDTH, 2), 1);  // the mip chain exists: 5x3, 2x1, 1x1
    EXPECT_EQ(gl_test_level(GL_TEXTURE_HEIGHT, 2), 1);
    // Rows are written without padding, to fit the 45-byte array. With an alignment of 4 each row
    // would start on a multiple of 16, and the last would end at byte 47, past the array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    unsigned char texels[5 * 3 * 3];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            const unsigned char* p = texels + 3 * (y * 5 + x);  // row 0 is t = 0: the file's first row
            // Each channel follows its own formula, so exchanged channels or flipped rows would
            // show. At x = 4, y = 2 the texel is 205, 207, 173. TGA files store blue first, so the
            // order has to be turned round on the way.
            EXPECT_EQ(p[0], 50 * x + 5);
            EXPECT_EQ(p[1], 100 * y + 7);
            EXPECT_EQ(p[2], 255 - 20 * x - y);
        }
    }
    // A different value from the first load, so a loader that put back a fixed number instead of
    // the one it found would fail one of the two checks.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLuint rgba = texture_from_tga((FIXTURES + "rgba_3x2.tga").c_str());
    ASSERT_NE(rgba, 0u);
    EXPECT_EQ(gl_test_int(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(gl_test_level(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    unsigned char rgba_texels[3 * 2 * 4];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba_texels);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            const unsigned char* p = rgba_texels + 4 * (y * 3 + x);
            EXPECT_EQ(p[0], 80 * x + 1);
            EXPECT_EQ(p[1], 90 * y + 3);
            EXPECT_EQ(p[2], 17 * x + y);
            // Alpha varies with both coordinates, so a constant or dropped alpha is noticed. At x
            // = 2, y = 1 it is 120 + 70 + 10 = 200.
            EXPECT_EQ(p[3], 60 * x + 70 * y + 10);
        }
    }
    // Back to GL's default, because pixel store settings outlive this test and TearDown does not
    // reset them.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glDeleteTextures(1, &rgb);
    glDeleteTextures(1, &rgba);
    EXPECT_EQ(test_gl_error_count(), 0);
}

// Runs load_text_program in a directory holding the given shader files
// (null: absent); returns what it printed on standard output.
static std::string gl_test_text_program(const char* vertex, const char* fragment, GLuint* program) {
    std::string dir = make_temp_dir("text_program");
    // Expectations are used here because gtest's fatal assertions return without a value, which a
    // function returning a string cannot do.
    EXPECT_EQ(system(("mkdir -p '" + dir + "/shaders'").c_str()), 0);
    if (vertex) write_file(dir + "/shaders/text.vert.glsl", vertex);
    if (fragment) write_file(dir + "/shaders/text.frag.glsl", fragment);
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    // The loader opens relative paths and runs in this process, so the working directory changes
    // for everything else too. It must be changed back before returning.
    EXPECT_EQ(chdir(dir.c_str()), 0);
    std::string out = capture_stream(1, [&] { *program = load_text_program(); });
    EXPECT_EQ(chdir(previous), 0);
    return out;
}

// The first line ends in a carriage return and newline while the others do not, so the loader has
// to cope with mixed line endings.
static const char* GL_TEST_TEXT_VERT =
    "#version 120\r\nattribute vec2 p;\nvarying vec2 uv;\nvoid main(){uv=p;gl_Position=vec4(p,0.0,1.0);}\n";
// The sampler is really used, since a linker may drop an unused uniform and its location would
// then be -1.
static const char* GL_TEST_TEXT_FRAG =
    "#version 120\nvarying vec2 uv;\nuniform sampler2D myTextureSampler;\n"
    "void main(){gl_FragColor=texture2D(myTextureSampler,uv);}\n";

// With our own pair and with the demo's shipped pair.
TEST_F(AssetsGl, TextProgramPrintsThreeLinesWhenQuiet) {
    // These strings must outlive the pairs below, which hold only pointers into them.
    const std::string shipped_vertex = read_file(DEMO_SOURCE_DIR "/data/shaders/text.vert.glsl");
    const std::string shipped_fragment = read_file(DEMO_SOURCE_DIR "/data/shaders/text.frag.glsl");
    ASSERT_FALSE(shipped_vertex.empty());
    ASSERT_FALSE(shipped_fragment.empty());
    const char* pairs[][2] = {{GL_TEST_TEXT_VERT, GL_TEST_TEXT_FRAG},
                              {shipped_vertex.c_str(), shipped_fragment.c_str()}};
    for (auto& pair : pairs) {
        GLuint program = 0;
        std::string out = gl_test_text_program(pair[0], pair[1], &program);
        // An exact comparison, so any log text from the driver would fail it. The relative paths
        // in the messages are the ones the loader opens.
        EXPECT_EQ(out, "Compiling shader : shaders/text.vert.glsl\nCompiling shader : shaders/text.frag.glsl\n"
                       "Linking program\n");
        ASSERT_NE(program, 0u);
        GLint status = GL_FALSE, attached = -1;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(status, GL_TRUE);
        // The text loader leaves nothing attached, in contrast to make_fullscreen_program, whose
        // two shaders stay until the program is deleted.
        EXPECT_EQ(attached, 0);
        EXPECT_GE(glGetUniformLocation(program, "myTextureSampler"), 0);
        glDeleteProgram(program);
    }
    EXPECT_EQ(test_gl_error_count(), 0);
}

// Broken or missing sources never stop the loader: the logs, each followed by
// a newline, are the only sign, and a program name comes back.
TEST_F(AssetsGl, TextProgramIsForgivingAndPrintsDriverLogs) {
    // A missing vertex file is left out on purpose. That path waits for a character on standard
    // input, so it is tested in a child process that is given some.
    struct {
        const char* name;
        const char* vertex;
        const char* fragment;
    } cases[] = {
        {"fragment_missing", GL_TEST_TEXT_VERT, nullptr},
        {"vertex_broken", "#version 120\nvoid main(){gl_Position=undeclared;}\n", GL_TEST_TEXT_FRAG},
        {"fragment_broken", GL_TEST_TEXT_VERT, "#version 120\nvoid main(){gl_FragColor=nope;}\n"},
    };
    for (auto& c : cases) {
        GLuint program = 0;
        std::string out = gl_test_text_program(c.vertex, c.fragment, &program);
        // The name is non-zero although the link failed, so it says only that a program object
        // exists, not that it can be used for drawing.
        EXPECT_NE(program, 0u) << c.name;
        EXPECT_EQ(out.rfind("Compiling shader : shaders/text.vert.glsl\n", 0), 0u) << c.name << out;
        // The two positions split the output into the vertex part, the fragment part and the link
        // part. The checks below rely on both being found and in this order.
        size_t fragment_line = out.find("Compiling shader : shaders/text.frag.glsl\n");
        size_t link_line = out.find("Linking program\n");
        ASSERT_NE(fragment_line, std::string::npos) << c.name;
        ASSERT_NE(link_line, std::string::npos) << c.name;
        EXPECT_LT(fragment_line, link_line) << c.name;
        // Anything after the link line is the link log, and each of these cases must produce one.
        EXPECT_GT(out.size(), link_line + strlen("Linking program\n")) << c.name << ": no link log";
        EXPECT_EQ(out.back(), '\n') << c.name;
        if (std::string(c.name) == "vertex_broken") {
            // The search covers only the text before the fragment line, which shows that the
            // vertex log is printed straight after its own compile and not gathered at the end.
            EXPECT_NE(out.substr(0, fragment_line).find("undeclared"), std::string::npos) << out;
        }
        glDeleteProgram(program);
    }
    // GL errors are not judged in this test; they are consumed so that they do not count against a
    // later one.
    test_gl_error_count();
}
