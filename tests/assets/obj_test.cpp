// OBJ reader: the formatted-input rules, the edge cases of the subset, index
// checks, messages, and agreement with a plain fscanf reader on every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_load.h"
#include "assets/obj.h"
#include "tests/assets/obj_reference.h"
#include "tests/support/process.h"

// Compared byte for byte with captured output, so the closing newline is part of what is expected.
static const char* OBJ_PARSER_MESSAGE =
    "File can't be read by our simple parser :-( Try exporting with other options\n";

// The triangle soup parsed from one text.
struct Soup {
    // Overwritten by the parser's return value. The arrays below hold one entry per triangle
    // corner, not per distinct vertex, so one accepted face adds three entries to each of them.
    bool ok = false;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> texcoords;
    std::vector<glm::vec3> normals;
};

// The static local makes the folder on the first call and hands the same one to later callers.
// Tests therefore share it and need distinct file names; the two "absent" names must never be
// written there.
static std::string obj_dir() {
    static std::string dir = make_temp_dir("obj");
    return dir;
}

// Takes the name without folder or extension. A failed write is recorded but does not stop the
// test, so the path comes back either way.
static std::string obj_write(const std::string& name, const std::string& text) {
    std::string path = obj_dir() + "/" + name + ".obj";
    EXPECT_TRUE(write_file(path, text));
    return path;
}

// Starts from empty arrays, so the soup holds only what this text produced. Tests that need to see
// appending or untouched contents call the parser with their own arrays instead.
static Soup obj_parse(const std::string& text) {
    Soup soup;
    soup.ok = parse_obj(text.data(), text.size(), soup.positions, soup.texcoords, soup.normals);
    return soup;
}

static std::vector<float> flat(const std::vector<glm::vec3>& v) {
    std::vector<float> out;
    for (const glm::vec3& e : v) out.insert(out.end(), {e.x, e.y, e.z});
    return out;
}

static std::vector<float> flat(const std::vector<glm::vec2>& v) {
    std::vector<float> out;
    for (const glm::vec2& e : v) out.insert(out.end(), {e.x, e.y});
    return out;
}

// Expects parse_obj and the plain fscanf reader to give the same soup.
static void expect_same_as_reference(const std::string& text, const Soup& soup, const char* name) {
    // The arrays are compared even when both readers reject the text. Both sides start empty, so a
    // reader that appended part of a rejected model would show up here.
    Soup ref;
    ref.ok = obj_reference_parse(text.data(), text.size(), ref.positions, ref.texcoords, ref.normals);
    EXPECT_EQ(soup.ok, ref.ok) << name;
    EXPECT_EQ(flat(soup.positions), flat(ref.positions)) << name;
    EXPECT_EQ(flat(soup.texcoords), flat(ref.texcoords)) << name;
    EXPECT_EQ(flat(soup.normals), flat(ref.normals)) << name;
}

// A face needs all three indices in each corner. With this prefix a case only has to add its own
// positions and can write its corners as n/1/1.
static const char* OBJ_ONE_EACH = "vt 0 0\nvn 0 0 1\n";

TEST(Obj, ReadsTheSubsetWithFormattedInputRules) {
    // Indices count from 1 and pick from each list separately. In triangle_order_and_winding the
    // corners 3/2/1 1/1/1 2/2/1 take positions 3, 1, 2, giving 7,8,9,1,2,3,4,5,6, and texcoords 2,
    // 1, 2, giving 0.5,1,0.25,0.75,0.5,1.
    struct {
        const char* name;
        // What a number format leaves unread becomes the next line head. The fourth corner of a
        // quad is thus an unknown head and is skipped with its line, and so is the "4 v 9 9 9"
        // after three coordinates, which adds no vertex.
        std::string text;
        // Blanks in a number format also cross line ends. In unreadable_numbers_stay_zero the lone
        // "v" looks for its number on the next line, meets "f", stores 0,0,0 and leaves the "f" to
        // be read as a face.
        std::vector<float> positions;  // per corner, flattened
        std::vector<float> texcoords;
        std::vector<float> normals;
    } cases[] = {
        {"empty", "", {}, {}, {}},
        {"comments_only", "# a\n\n# b\no thing\ng group\ns off\nmtllib x.mtl\nusemtl y\n", {}, {}, {}},
        {"triangle_order_and_winding",
         "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.25 0.75\nvt 0.5 1\nvn 0 1 0\nf 3/2/1 1/1/1 2/2/1\n",
         {7, 8, 9, 1, 2, 3, 4, 5, 6}, {0.5f, 1, 0.25f, 0.75f, 0.5f, 1}, {0, 1, 0, 0, 1, 0, 0, 1, 0}},
        {"texcoords_not_flipped", std::string("v 0 0 0\nvt 0.1 0.9\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n"),
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0.1f, 0.9f, 0.1f, 0.9f, 0.1f, 0.9f}, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"face_names_later_vertex", std::string(OBJ_ONE_EACH) + "f 2/1/1 1/1/1 2/1/1\nv 1 1 1\nv 2 2 2\n",
         {2, 2, 2, 1, 1, 1, 2, 2, 2}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"quad_keeps_first_triangle",
         std::string(OBJ_ONE_EACH) + "v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nf 1/1/1 2/1/1 3/1/1 4/1/1\nv 5 0 0\n"
                                     "f 5/1/1 5/1/1 5/1/1\n",
         {1, 0, 0, 2, 0, 0, 3, 0, 0, 5, 0, 0, 5, 0, 0, 5, 0, 0}, std::vector<float>(12, 0.0f),
         {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"w_and_third_texcoord_skipped", "v 1 2 3 4 v 9 9 9\nvt 0.5 0.5 0.5\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n",
         {1, 2, 3, 1, 2, 3, 1, 2, 3}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"unreadable_numbers_stay_zero", std::string(OBJ_ONE_EACH) + "v 1 abc 3\nv\nf 1/1/1 2/1/1 1/1/1\n",
         {1, 0, 0, 0, 0, 0, 1, 0, 0}, std::vector<float>(6, 0.0f), {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"whole_token_heads", std::string(OBJ_ONE_EACH) + "v 1 1 1\nvp 5 5 5\nvertex 6 6 6\nfo 1/1/1\nf 1/1/1 1/1/1 1/1/1\n",
         {1, 1, 1, 1, 1, 1, 1, 1, 1}, std::vector<float>(6, 0.0f), {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"blank_runs_and_crlf", "v\r\n\r\n 1\t2 \r\n\n 3\r\nvt 1 1\r\nvn 0 0 1\r\nf 1/1/1\r\n1/1/1 1/1/1\r\n",
         {1, 2, 3, 1, 2, 3, 1, 2, 3}, {1, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"unusual_numbers", std::string(OBJ_ONE_EACH) + "v 1e2 -2.5E-1 +.5\nv 0x1p3 1e 1.5.25\nv -0 007 1e-50\n"
                                                        "f 1/1/1 2/+1/1 3/1/01\n",
         {100, -0.25f, 0.5f, 8, 1, 1.5f, -0.0f, 7, 0}, std::vector<float>(6, 0.0f),
         {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        // The skip takes 999 characters after the head; the rest is read as heads.
        {"long_line_partly_skipped",
         std::string(OBJ_ONE_EACH) + "# " + std::string(998, 'x') + " v 9 8 7\nf 1/1/1 1/1/1 1/1/1\n",
         {9, 8, 7, 9, 8, 7, 9, 8, 7}, std::vector<float>(6, 0.0f), {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        // A token too long for a head is one unknown head, not a head and a "v".
        {"over_long_head_not_split",
         std::string(OBJ_ONE_EACH) + std::string(127, 'x') + "v 5 6 7\n" + std::string(127, 'y') +
             " 0\nv 1 2 3\nf 1/1/1 1/1/1 1/1/1\n",
         {1, 2, 3, 1, 2, 3, 1, 2, 3}, std::vector<float>(6, 0.0f), {0, 0, 1, 0, 0, 1, 0, 0, 1}},
    };
    for (auto& c : cases) {
        Soup soup = obj_parse(c.text);
        EXPECT_TRUE(soup.ok) << c.name;
        EXPECT_EQ(flat(soup.positions), c.positions) << c.name;
        EXPECT_EQ(flat(soup.texcoords), c.texcoords) << c.name;
        EXPECT_EQ(flat(soup.normals), c.normals) << c.name;
        // The table pins the intended values and the reference pins the agreement, so a mistake
        // shared by the two readers is still caught by the table.
        expect_same_as_reference(c.text, soup, c.name);
    }
}

// Rejected texts: nothing appended to what the arrays held.
TEST(Obj, RejectsUnreadableFacesAndIndicesThatNameNoEntry) {
    // Two positions, one texcoord and one normal: position 3, texcoord 2 and normal 2 are each
    // exactly one past the end. Index 0 and negative indices are refused as well, so counting back
    // from the end of a list is not supported.
    const std::string model = "v 1 1 1\nv 2 2 2\nvt 0 0\nvn 0 0 1\n";
    struct {
        const char* name;
        // In after_good_faces the first face is valid and the second is not; the first must leave
        // no trace either. In huge_index the number does not fit a 32-bit int and must still end
        // in a refusal.
        std::string text;
    } cases[] = {
        {"no_texcoord", model + "f 1//1 2//1 1//1\n"},
        {"no_normal", model + "f 1/1 2/1 1/1\n"},
        {"positions_only", model + "f 1 2 1\n"},
        {"two_corners", model + "f 1/1/1 2/1/1\n"},
        {"after_good_faces", model + "f 1/1/1 2/1/1 1/1/1\nf 1/1/1 2//1 1/1/1\n"},
        {"index_zero", model + "f 0/1/1 1/1/1 2/1/1\n"},
        {"index_negative", model + "f -1/1/1 1/1/1 2/1/1\n"},
        {"position_too_large", model + "f 3/1/1 1/1/1 2/1/1\n"},
        {"texcoord_too_large", model + "f 1/1/1 1/2/1 2/1/1\n"},
        {"normal_too_large", model + "f 1/1/1 1/1/1 2/1/2\n"},
        {"no_lists_at_all", "f 1/1/1 1/1/1 1/1/1\n"},
        {"huge_index", model + "f 999999999999/1/1 1/1/1 2/1/1\n"},
    };
    for (auto& c : cases) {
        // One marker entry per array, so that a total of 3 afterwards shows that nothing was
        // appended.
        std::vector<glm::vec3> positions(1, glm::vec3(7)), normals(1, glm::vec3(8));
        std::vector<glm::vec2> texcoords(1, glm::vec2(9));
        EXPECT_FALSE(parse_obj(c.text.data(), c.text.size(), positions, texcoords, normals)) << c.name;
        EXPECT_EQ(positions.size() + texcoords.size() + normals.size(), 3u) << c.name;
        // Parsed again into fresh arrays, because the marker entries would not match the
        // reference's empty ones.
        expect_same_as_reference(c.text, obj_parse(c.text), c.name);
    }
}

// A rejected file: the parser's line on standard output after the announcement,
// nothing on standard error, and no wait for input.
TEST(Obj, ARejectedFileSaysSoWithoutWaiting) {
    std::string path = obj_write("rejected", "v 1 1 1\nvt 0 0\nvn 0 0 1\nf 1//1 1//1 1//1\n");
    // The last argument is the child's standard input. If read_obj waited for a key it would
    // swallow the "q", and the getchar below would not return it.
    ProcessResult run = run_in_child(
        [&] {
            std::vector<glm::vec3> positions, normals;
            std::vector<glm::vec2> texcoords;
            bool ok = read_obj(path.c_str(), positions, texcoords, normals);
            printf("[%d %zu %c]", ok, positions.size(), getchar());
        },
        "q");
    EXPECT_EQ(run.out, "Loading OBJ file " + path + "...\n" + OBJ_PARSER_MESSAGE + "[0 0 q]");
    EXPECT_EQ(run.err, "");
}

TEST(Obj, MissingFileWaitsForOneCharacterAndReturnsFalse) {
    // Nothing writes this file, so opening it fails.
    std::string path = obj_dir() + "/absent.obj";
    ProcessResult run = run_in_child(
        [&] {
            std::vector<glm::vec3> positions, normals;
            std::vector<glm::vec2> texcoords;
            bool ok = read_obj(path.c_str(), positions, texcoords, normals);
            // Of the input "xy", read_obj has taken the "x" as its key press, which leaves "y"
            // here. A "y" therefore proves that exactly one character was consumed.
            printf("[%d %zu next=%c]", ok, positions.size(), getchar());
        },
        "xy");
    // The child ended normally: a missing model is reported through the return value and does not
    // end the process.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Loading OBJ file " + path +
                           "...\nImpossible to open the file ! Are you in the right path ? See Tutorial 1 for "
                           "details\n[0 0 next=y]");
    EXPECT_EQ(run.err, "");
}

TEST(Obj, AnnouncesEveryReadAndAppendsOnRereading) {
    std::string path = obj_write("twice", std::string(OBJ_ONE_EACH) + "v 1 2 3\nf 1/1/1 1/1/1 1/1/1\n");
    ProcessResult run = run_in_child([&] {
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::vec2> texcoords;
        bool first = read_obj(path.c_str(), positions, texcoords, normals);
        bool second = read_obj(path.c_str(), positions, texcoords, normals);
        // One face is three corners, so two reads give 6 entries in each array. A caller that
        // wants to replace a model has to clear its arrays first.
        printf("[%d %d %zu %zu %zu]", first, second, positions.size(), texcoords.size(), normals.size());
    });
    std::string line = "Loading OBJ file " + path + "...\n";
    EXPECT_EQ(run.out, line + line + "[1 1 6 6 6]");
    EXPECT_EQ(run.err, "");
}

// During a live reload a missing model is reported and counted but waits for
// nothing: nobody is there to press a key. A rejected one is counted too.
TEST(Obj, DuringAReloadAMissingFileIsCountedWithoutWaiting) {
    std::string missing = obj_dir() + "/absent_in_reload.obj";
    // Rejected because its corners have no slashes: the first number is followed by a blank where
    // the face format needs "/".
    std::string rejected = obj_write("rejected_in_reload", "v 1 1 1\nf 1 1 1\n");
    for (const std::string& path : {missing, rejected}) {
        ProcessResult run = run_in_child(
            [&] {
                std::vector<glm::vec3> positions, normals;
                std::vector<glm::vec2> texcoords;
                // The read has to lie between begin and end. The failure counted there is what
                // makes asset_reload_end return false, printed as the second 0.
                AssetReload reload = asset_reload_begin();
                bool ok = read_obj(path.c_str(), positions, texcoords, normals);
                bool clean = asset_reload_end(reload);
                printf("[%d %d next=%c]", ok, clean, getchar());
            },
            "xy");
        EXPECT_EQ(run.status, 0) << path;
        // Only the child's own part is searched for, since the messages before it differ between
        // the two paths. Here "x" is still unread, where the same input outside a reload gives
        // "y".
        EXPECT_NE(run.out.find("[0 0 next=x]"), std::string::npos) << path << ": " << run.out;
    }
}
