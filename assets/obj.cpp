// Wavefront OBJ reader: positions, texture coordinates, normals and triangles
// whose corners carry all three indices, flattened into a triangle soup.
//
// The file is read with formatted-input rules: a blank in a line's format
// matches any run of white space (blank lines too), a vertex line takes what
// numbers it can and leaves the rest at 0, and whatever a line format does not
// consume is read as the next line head. Lines are scanned from memory with a
// fast path for plain decimal numbers; anything else on a line (signs without
// digits, exponents without digits, hex, inf, nan, overflow, stray characters)
// is handed to the C library's own scanner over the same bytes, so both paths
// agree on what was read and where reading stops.
#include "assets/obj.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "assets/asset_load.h"
#include "base/files.h"

enum {
    OBJ_HEAD_SIZE = 128,        // a line head holds at most 127 characters
    OBJ_SKIP_SIZE = 1000,       // skipping a line consumes at most 999 characters
    OBJ_FAST_INT_DIGITS = 9,    // any 9-digit number fits an int
};

// Outcome of one fast-path conversion.
enum ObjScan {
    OBJ_SCAN_DONE,      // converted; the cursor is past the number
    OBJ_SCAN_END,       // only white space was left
    OBJ_SCAN_FALLBACK,  // not a plain number: let the C library decide
};

// The text's bytes and the read position; the library's stream over them is
// opened on first need.
struct ObjScanner {
    const char* data;  // not zero-terminated: files may hold zero bytes
    size_t size;
    size_t at;
    FILE* fallback;
};

// The three indices of one face corner, 1-based as written.
struct ObjCorner {
    int position;
    int texcoord;
    int normal;
};

// White space as the formatted-input functions see it in the C locale.
static bool obj_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal digit.
static bool obj_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Counts the lines that begin with a head, to size the working lists once.
static size_t obj_count_lines(const ObjScanner& s, const char* head) {
    size_t length = strlen(head);
    size_t count = 0;
    for (const char* line = s.data; line && line < s.data + s.size;) {
        if ((size_t)(s.data + s.size - line) >= length && memcmp(line, head, length) == 0) count++;
        const char* end = (const char*)memchr(line, '\n', (size_t)(s.data + s.size - line));
        line = end ? end + 1 : nullptr;
    }
    return count;
}

// Moves the cursor past white space; false when the bytes are exhausted.
static bool obj_skip_space(ObjScanner& s) {
    while (s.at < s.size && obj_is_space(s.data[s.at])) s.at++;
    return s.at < s.size;
}

// Reads the next line head. Returns false at the end of the input. A token too
// long for the head buffer cannot be one of the known heads: it is consumed
// whole and reported as the empty head, so none of its pieces is taken for one.
static bool obj_read_head(ObjScanner& s, char head[OBJ_HEAD_SIZE]) {
    if (!obj_skip_space(s)) return false;
    int length = 0;
    while (s.at < s.size && !obj_is_space(s.data[s.at]) && length < OBJ_HEAD_SIZE - 1) {
        head[length++] = s.data[s.at++];
    }
    head[length] = 0;
    if (s.at < s.size && !obj_is_space(s.data[s.at])) {
        while (s.at < s.size && !obj_is_space(s.data[s.at])) s.at++;
        head[0] = 0;
    }
    return true;
}

// Skips the rest of a line: at most 999 characters, or through its newline.
static void obj_skip_line(ObjScanner& s) {
    for (int n = 0; s.at < s.size && n < OBJ_SKIP_SIZE - 1; n++) {
        if (s.data[s.at++] == '\n') break;
    }
}

// Runs the C library's scanner with a line format at the cursor and moves the
// cursor to where it stopped. Returns its result.
static int obj_scan_fallback(ObjScanner& s, const char* format, ...) {
    if (!s.fallback) s.fallback = open_memory_stream(s.data, s.size);
    if (!s.fallback) return 0;
    fseek(s.fallback, (long)s.at, SEEK_SET);
    va_list args;
    va_start(args, format);
    int result = vfscanf(s.fallback, format, args);
    va_end(args);
    long stopped = ftell(s.fallback);
    if (stopped >= 0) s.at = (size_t)stopped;
    return result;
}

// "%f" for a plain decimal number ending in white space or at the end.
static ObjScan obj_fast_float(ObjScanner& s, float* out) {
    if (!obj_skip_space(s)) return OBJ_SCAN_END;
    const char* data = s.data;
    const size_t size = s.size;
    size_t p = s.at;
    size_t start = p;
    if (data[p] == '+') start = ++p;
    else if (data[p] == '-') p++;
    size_t digits = 0;
    for (; p < size && obj_is_digit(data[p]); p++) digits++;
    if (p < size && data[p] == '.') {
        for (p++; p < size && obj_is_digit(data[p]); p++) digits++;
    }
    if (digits == 0) return OBJ_SCAN_FALLBACK;
    if (p < size && (data[p] == 'e' || data[p] == 'E')) {
        p++;
        if (p < size && (data[p] == '+' || data[p] == '-')) p++;
        if (p >= size || !obj_is_digit(data[p])) return OBJ_SCAN_FALLBACK;
        while (p < size && obj_is_digit(data[p])) p++;
    }
    if (p < size && !obj_is_space(data[p])) return OBJ_SCAN_FALLBACK;
    float value = 0.0f;
    std::from_chars_result parsed = std::from_chars(data + start, data + p, value);
    if (parsed.ec != std::errc() || parsed.ptr != data + p) return OBJ_SCAN_FALLBACK;
    *out = value;
    s.at = p;
    return OBJ_SCAN_DONE;
}

// "%d" for at most nine digits followed by a character that ends the number.
static ObjScan obj_fast_int(ObjScanner& s, int* out) {
    if (!obj_skip_space(s)) return OBJ_SCAN_END;
    const char* data = s.data;
    const size_t size = s.size;
    size_t p = s.at;
    bool negative = false;
    if (data[p] == '+' || data[p] == '-') negative = data[p++] == '-';
    int value = 0;
    int digits = 0;
    for (; p < size && obj_is_digit(data[p]); p++, digits++) {
        if (digits == OBJ_FAST_INT_DIGITS) return OBJ_SCAN_FALLBACK;
        value = value * 10 + (data[p] - '0');
    }
    if (digits == 0) return OBJ_SCAN_FALLBACK;
    *out = negative ? -value : value;
    s.at = p;
    return OBJ_SCAN_DONE;
}

// Consumes one expected character; false when another one is next.
static bool obj_fast_literal(ObjScanner& s, char c) {
    if (s.at >= s.size || s.data[s.at] != c) return false;
    s.at++;
    return true;
}

// "%f %f ... \n" with count conversions into values (left alone where none converts).
static void obj_scan_floats(ObjScanner& s, float* values, int count) {
    size_t line = s.at;
    float read[3] = {0.0f, 0.0f, 0.0f};
    int done = 0;
    for (; done < count; done++) {
        ObjScan scan = obj_fast_float(s, &read[done]);
        if (scan == OBJ_SCAN_END) break;
        if (scan == OBJ_SCAN_FALLBACK) {
            s.at = line;
            if (count == 3) obj_scan_fallback(s, "%f %f %f\n", &values[0], &values[1], &values[2]);
            else obj_scan_fallback(s, "%f %f\n", &values[0], &values[1]);
            return;
        }
    }
    obj_skip_space(s);
    for (int i = 0; i < done; i++) values[i] = read[i];
}

// "%d/%d/%d %d/%d/%d %d/%d/%d\n": true when all nine numbers convert.
static bool obj_scan_face(ObjScanner& s, ObjCorner corners[3]) {
    size_t line = s.at;
    bool plain = true;
    for (int i = 0; i < 3 && plain; i++) {
        plain = obj_fast_int(s, &corners[i].position) == OBJ_SCAN_DONE && obj_fast_literal(s, '/') &&
                obj_fast_int(s, &corners[i].texcoord) == OBJ_SCAN_DONE && obj_fast_literal(s, '/') &&
                obj_fast_int(s, &corners[i].normal) == OBJ_SCAN_DONE;
    }
    if (plain) {
        obj_skip_space(s);
        return true;
    }
    s.at = line;
    int converted = obj_scan_fallback(s, "%d/%d/%d %d/%d/%d %d/%d/%d\n",
                                      &corners[0].position, &corners[0].texcoord, &corners[0].normal,
                                      &corners[1].position, &corners[1].texcoord, &corners[1].normal,
                                      &corners[2].position, &corners[2].texcoord, &corners[2].normal);
    return converted == 9;
}

// True when a 1-based index names an entry of a list of the given length.
static bool obj_index_valid(int index, size_t length) {
    return index >= 1 && (size_t)index <= length;
}

bool parse_obj(const char* bytes, size_t size, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& texcoords,
               std::vector<glm::vec3>& normals) {
    ObjScanner s = {bytes, size, 0, nullptr};

    std::vector<glm::vec3> file_positions;
    std::vector<glm::vec2> file_texcoords;
    std::vector<glm::vec3> file_normals;
    std::vector<ObjCorner> corners;
    file_positions.reserve(obj_count_lines(s, "v "));
    file_texcoords.reserve(obj_count_lines(s, "vt "));
    file_normals.reserve(obj_count_lines(s, "vn "));
    corners.reserve(3 * obj_count_lines(s, "f "));
    bool parsed = true;
    char head[OBJ_HEAD_SIZE];
    while (parsed && obj_read_head(s, head)) {
        if (strcmp(head, "v") == 0) {
            glm::vec3 position(0.0f);
            obj_scan_floats(s, &position.x, 3);
            file_positions.push_back(position);
        } else if (strcmp(head, "vt") == 0) {
            glm::vec2 texcoord(0.0f);
            obj_scan_floats(s, &texcoord.x, 2);
            file_texcoords.push_back(texcoord);
        } else if (strcmp(head, "vn") == 0) {
            glm::vec3 normal(0.0f);
            obj_scan_floats(s, &normal.x, 3);
            file_normals.push_back(normal);
        } else if (strcmp(head, "f") == 0) {
            ObjCorner face[3] = {};
            parsed = obj_scan_face(s, face);
            corners.insert(corners.end(), face, face + 3);
        } else {
            obj_skip_line(s);
        }
    }
    if (s.fallback) fclose(s.fallback);

    // Indices refer to the lists as the whole file declares them; one that
    // names no entry rejects the file like an unreadable face.
    for (const ObjCorner& corner : corners) {
        if (!parsed) break;
        parsed = obj_index_valid(corner.position, file_positions.size()) &&
                 obj_index_valid(corner.texcoord, file_texcoords.size()) &&
                 obj_index_valid(corner.normal, file_normals.size());
    }
    if (!parsed) return false;

    positions.reserve(positions.size() + corners.size());
    texcoords.reserve(texcoords.size() + corners.size());
    normals.reserve(normals.size() + corners.size());
    for (const ObjCorner& corner : corners) {
        positions.push_back(file_positions[corner.position - 1]);
        texcoords.push_back(file_texcoords[corner.texcoord - 1]);
        normals.push_back(file_normals[corner.normal - 1]);
    }
    return true;
}

bool read_obj(const char* path, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& texcoords,
              std::vector<glm::vec3>& normals) {
    printf("Loading OBJ file %s...\n", path);
    std::string bytes;
    if (!read_whole_file(path, &bytes)) {
        printf("Impossible to open the file ! Are you in the right path ? See Tutorial 1 for details\n");
        fflush(stdout);
        asset_load_failed();
        // A reload goes on with the model it had; nobody is there to press a key.
        if (asset_load_mode() == ASSET_LOAD_START) getchar();
        return false;
    }
    if (!parse_obj(bytes.data(), bytes.size(), positions, texcoords, normals)) {
        printf("File can't be read by our simple parser :-( Try exporting with other options\n");
        fflush(stdout);
        asset_load_failed();
        return false;
    }
    return true;
}
