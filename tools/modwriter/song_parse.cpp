// Reads the song description, line by line (the format is described in README.md).
#include "tools/modwriter/song.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

// Turns the text of a song description into a Song, stopping at the first fault with a SongError
// that carries a line number. song_parse splits each line into words and hands them to the reader
// for the current state: top level, sample block or pattern block. Cells on a pattern line are cut
// into tokens, expanded into a flat run, then parsed and placed one by one. ParseState holds the
// song and the name tables; sample and pattern names are looked up as a line is read, so both must
// be defined before the lines that use them.
enum {
    PARSE_MAX_NESTING = 16,  // of [...]xN groups and $name uses together
};

// One word of a line; quoted words keep their spaces and lose their quotes.
struct ParseWord {
    std::string text;
    // Only sample settings look at this: a quoted "440" stays text instead of becoming a number.
    bool quoted;
};

// A pattern cell before it is placed: its text and the transposition that applies.
struct ParseCell {
    std::string text;
    // In semitones, summed over transpose= and each enclosing $name use; applied when parse_cell
    // reads the note.
    int transpose;
};

// Where each channel of the pattern being read has got to.
struct ParseChannelFill {
    bool touched = false;
    int row = 0;
    int line = 0;
};

// The state of one reading: the song so far and the named cell runs.
struct ParseState {
    Song song;
    // Tokens are kept unexpanded, so a let may name one defined later, as long as that one exists
    // when a pattern uses it.
    std::map<std::string, std::vector<std::string>> lets;
    // Both index maps hold 0-based positions in the song's vectors; a cell stores its sample as
    // index + 1, since 0 means none.
    std::map<std::string, int> pattern_index;
    std::map<std::string, int> sample_index;
    int order_line = 0;
};

// Splits a line into words, dropping a comment that starts with '#'.
static std::vector<ParseWord> parse_split(const std::string& line, int at) {
    std::vector<ParseWord> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return left by getline counts as a space, so CRLF text reads the same.
        if (isspace((unsigned char)c)) {
            i++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) throw SongError(at, "a quoted text has no closing quote");
            words.push_back({line.substr(i + 1, close - i - 1), true});
            i = close + 1;
        } else {
            size_t start = i;
            while (i < line.size() && !isspace((unsigned char)line[i]) && line[i] != '#' && line[i] != '"') i++;
            words.push_back({line.substr(start, i - start), false});
        }
    }
    return words;
}

// True when text is a name: a letter or underscore, then letters, digits, underscores.
static bool parse_is_name(const std::string& text) {
    if (text.empty() || !(isalpha((unsigned char)text[0]) || text[0] == '_')) return false;
    for (char c : text)
        if (!(isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

// Reads a whole decimal integer within [low, high].
static int parse_int(const std::string& text, int low, int high, const char* what, int at) {
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    // An empty text needs its own test because end would already point at the terminator. A number
    // too large for long comes back from strtol as the limit of long, which the range test
    // refuses.
    if (text.empty() || *end != '\0' || value < low || value > high) {
        std::ostringstream message;
        message << what << " must be a whole number from " << low << " to " << high << ", not \"" << text << "\"";
        throw SongError(at, message.str());
    }
    return (int)value;
}

// Requires exactly count words after the keyword.
static void parse_expect_count(const std::vector<ParseWord>& words, size_t count, const char* usage, int at) {
    if (words.size() != count + 1) throw SongError(at, std::string("expected: ") + usage);
}

// Counts semitones from C-0 = 0, twelve to the octave: C-5 is 5 * 12 + 0 = 60 and B-9 is 9 * 12 +
// 11 = 119. pos moves only on success, and text after the three characters is left for the caller.
int song_note_parse(const std::string& text, size_t& pos) {
    static const int SEMITONES[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (pos + 3 > text.size()) return -1;
    char letter = text[pos], accidental = text[pos + 1], octave = text[pos + 2];
    if (letter < 'A' || letter > 'G' || (accidental != '-' && accidental != '#') || !isdigit((unsigned char)octave))
        return -1;
    int semitone = SEMITONES[letter - 'A'];
    if (accidental == '#') {
        // B and E have no sharp here: the next semitone up is already C or F.
        if (letter == 'B' || letter == 'E') return -1;
        semitone++;
    }
    pos += 3;
    return (octave - '0') * 12 + semitone;
}

// Reads one cell ("C-5v40!SC3:snare", ".", "==", "^^", "v20", "!C00", ...).
static SongCell parse_cell(const ParseState& state, const ParseCell& cell, int sample, int at) {
    const std::string& text = cell.text;
    SongCell out;
    if (text == ".") return out;
    // Each part is optional but the order is fixed: note, volume, effect, sample.
    // "C-5v40!SC3:snare" gives note 60, volume 40, command 19, param 195 and the number of snare.
    // Whatever pos has not passed by the end is an error.
    size_t pos = 0;
    if (text.compare(0, 2, "==") == 0) {
        out.note = SONG_NOTE_OFF;
        pos = 2;
    } else if (text.compare(0, 2, "^^") == 0) {
        out.note = SONG_NOTE_CUT;
        pos = 2;
    } else if (text[0] >= 'A' && text[0] <= 'G') {
        int note = song_note_parse(text, pos);
        if (note < 0) throw SongError(at, "\"" + text + "\" is not a note (write C-5, C#5, == or ^^)");
        note += cell.transpose;
        // The check has to follow the transposition: C-0 moved down by 1 gives -1, which would
        // otherwise pass for SONG_NOTE_NONE.
        if (note < 0 || note > SONG_NOTE_MAX)
            throw SongError(at, "\"" + text + "\" transposed goes out of the range C-0 to B-9");
        out.note = note;
    }
    if (pos < text.size() && text[pos] == 'v') {
        size_t start = ++pos;
        while (pos < text.size() && isdigit((unsigned char)text[pos])) pos++;
        out.volume = parse_int(text.substr(start, pos - start), 0, 64, "a volume", at);
    }
    if (pos < text.size() && text[pos] == '!') {
        if (pos + 4 > text.size() || !isupper((unsigned char)text[pos + 1]) || !isxdigit((unsigned char)text[pos + 2]) ||
            !isxdigit((unsigned char)text[pos + 3]))
            throw SongError(at, "\"" + text + "\": an effect is a letter and two hex digits, such as !C00");
        out.command = text[pos + 1] - 'A' + 1;
        out.param = (int)strtol(text.substr(pos + 2, 2).c_str(), nullptr, 16);
        pos += 4;
    }
    if (pos < text.size() && text[pos] == ':') {
        std::string name = text.substr(pos + 1);
        auto found = state.sample_index.find(name);
        if (found == state.sample_index.end()) throw SongError(at, "no sample is named \"" + name + "\"");
        // Replaces the sample given for the whole line. The name runs to the end of the cell, so
        // nothing can follow it.
        sample = found->second + 1;
        pos = text.size();
    }
    if (pos != text.size()) throw SongError(at, "cannot read the cell \"" + text + "\"");
    // Cut and off (254 and 255) lie above SONG_NOTE_MAX, so they get no sample, and neither does a
    // cell with only a volume or an effect.
    if (out.note >= 0 && out.note <= SONG_NOTE_MAX) {
        if (sample == 0) throw SongError(at, "the note \"" + text + "\" has no sample (name one, or add :name)");
        out.sample = sample;
    }
    // Effects whose parameter the player would misread are caught here.
    if (out.command == song_effect('A') && out.param == 0) throw SongError(at, "speed !A00 is not a speed");
    if (out.command == song_effect('C') && out.param >= SONG_ROWS) throw SongError(at, "a pattern break row must be below 40 (hex)");
    return out;
}

// Splits "[a", "b]x4" and the like into "[", "a", "b", "]x4".
static std::vector<std::string> parse_cell_tokens(const std::vector<ParseWord>& words, size_t first) {
    std::vector<std::string> tokens;
    for (size_t i = first; i < words.size(); i++) {
        std::string word = words[i].text;
        while (!word.empty() && word[0] == '[') {
            tokens.push_back("[");
            word.erase(0, 1);
        }
        size_t close = word.find(']');
        if (close != 0 && !word.empty()) tokens.push_back(word.substr(0, close));
        while (close != std::string::npos) {
            size_t next = word.find(']', close + 1);
            // Each closing token runs from its "]" up to the next one: "b]x2]x3" gives "b", "]x2",
            // "]x3". Anything else after a "]" stays in the token, where the count check in
            // parse_expand refuses it.
            tokens.push_back(word.substr(close, next == std::string::npos ? std::string::npos : next - close));
            close = next;
        }
    }
    return tokens;
}

// Stops an expansion that could never fit in a pattern (and nested repeats that would fill memory).
static void parse_check_size(const std::vector<ParseCell>& cells, int at) {
    // A step is at least 1 row, so 64 cells are the most one line can place. Because callers check
    // after each copy of a group, a run holds at most 128 cells when it is stopped.
    if (cells.size() > SONG_ROWS) throw SongError(at, "more cells than a pattern has rows");
}

// Expands groups and $name uses into a flat run of cells.
static void parse_expand(const ParseState& state, const std::vector<std::string>& tokens, size_t& pos, int transpose,
                         int depth, bool in_group, std::vector<ParseCell>& out, int at) {
    // depth grows by one for each group or $name entered, so a let that uses itself ends here
    // instead of exhausting the stack.
    if (depth > PARSE_MAX_NESTING) throw SongError(at, "groups and $names nest too deeply (or a let uses itself)");
    while (pos < tokens.size()) {
        const std::string& token = tokens[pos++];
        if (token == "[") {
            std::vector<ParseCell> group;
            // The nested call shares pos and returns only after taking a "]" token, so tokens[pos
            // - 1] is the one that closed this group. If there is none, the call throws.
            parse_expand(state, tokens, pos, transpose, depth + 1, true, group, at);
            const std::string& close = tokens[pos - 1];
            // A token that does not start with "]x" and a count is turned into an empty text,
            // which parse_int refuses; a bare "]" is an error, not a single repeat.
            int count = parse_int(close.size() > 2 && close[1] == 'x' ? close.substr(2) : "", 1, 64,
                                  "the count after ]x", at);
            for (int i = 0; i < count; i++) {
                out.insert(out.end(), group.begin(), group.end());
                parse_check_size(out, at);
            }
        } else if (token[0] == ']') {
            if (!in_group) throw SongError(at, "\"]\" without a \"[\"");
            return;
        } else if (token[0] == '$') {
            size_t sign = token.find_first_of("+-");
            // In "$riff-12" the sign is at 5, so the name is the 4 characters after "$" and shift
            // ends up as -12.
            std::string name = token.substr(1, sign == std::string::npos ? std::string::npos : sign - 1);
            int shift = 0;
            if (sign != std::string::npos) {
                shift = parse_int(token.substr(sign + 1), 0, 119, "a transposition", at);
                if (token[sign] == '-') shift = -shift;
            }
            auto found = state.lets.find(name);
            if (found == state.lets.end()) throw SongError(at, "no let is named \"" + name + "\"");
            size_t inner = 0;
            // The let has its own token list and position, and in_group is false, so a group
            // cannot open inside a let and close outside it. Shifts add up: a use at +12 whose let
            // contains a use at -5 gives +7.
            parse_expand(state, found->second, inner, transpose + shift, depth + 1, false, out, at);
        } else {
            out.push_back({token, transpose});
        }
        parse_check_size(out, at);
    }
    if (in_group) throw SongError(at, "a \"[\" has no closing \"]xN\"");
}

// Reads the key-value lines of a sample block up to its "end".
static void parse_sample_line(SongSampleDef& def, const std::vector<ParseWord>& words, int at) {
    if (words.size() % 2 != 0) throw SongError(at, "sample settings come in pairs: key value");
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string& key = words[i].text;
        const std::string& value = words[i + 1].text;
        if (!parse_is_name(key)) throw SongError(at, "\"" + key + "\" is not a setting name");
        // lines records a key whichever map its value went to, so a setting cannot be given once
        // as a number and again as a word.
        if (def.lines.count(key)) throw SongError(at, "\"" + key + "\" is set twice");
        char* end = nullptr;
        double number = strtod(value.c_str(), &end);
        // end reaches the terminator only when the whole value was read as a number: 0.5 goes to
        // numbers, 0.5s to words.
        if (!value.empty() && *end == '\0' && !words[i + 1].quoted)
            def.numbers[key] = number;
        else
            def.words[key] = value;
        def.lines[key] = at;
    }
}

// Reads one line inside a pattern block.
static void parse_pattern_line(ParseState& state, SongPattern& pattern, ParseChannelFill* fill,
                               const std::vector<ParseWord>& words, int at) {
    Song& song = state.song;
    if (words[0].text == "clear") {
        parse_expect_count(words, 1, "clear CHANNEL", at);
        int channel = parse_int(words[1].text, 1, song.channels, "a channel", at) - 1;
        for (int row = 0; row < SONG_ROWS; row++) pattern.cells[row][channel] = SongCell();
        // A cleared channel counts as full, so it passes parse_pattern_end, and more cells for it
        // in this block are refused as running past the last row.
        fill[channel] = {true, SONG_ROWS, at};
        return;
    }
    if (song.channels == 0) throw SongError(at, "say how many channels there are (channels N) before the patterns");
    if (words.size() < 4) throw SongError(at, "expected: CHANNEL SAMPLE STEP [volume=N] [transpose=N] cells... (or clear CHANNEL, or end)");
    int channel = parse_int(words[0].text, 1, song.channels, "a channel", at) - 1;
    int sample = 0;
    // With "-" the line has no default sample, so each of its notes must name one with :name.
    if (words[1].text != "-") {
        auto found = state.sample_index.find(words[1].text);
        if (found == state.sample_index.end()) throw SongError(at, "no sample is named \"" + words[1].text + "\"");
        sample = found->second + 1;
    }
    int step = parse_int(words[2].text, 1, SONG_ROWS, "a step", at);
    // A reference, so the row reached here carries over and the next line for this channel
    // continues from it.
    ParseChannelFill& channel_fill = fill[channel];
    if (!channel_fill.touched) {
        // The first line for a channel replaces what the pattern inherited there.
        for (int row = 0; row < SONG_ROWS; row++) pattern.cells[row][channel] = SongCell();
        channel_fill = {true, 0, at};
    }
    // Options before the cells: a volume for notes that give none, a transposition.
    size_t first = 3;
    int volume = -1, transpose = 0;
    for (; first < words.size() && words[first].text.find('=') != std::string::npos; first++) {
        const std::string& option = words[first].text;
        std::string value = option.substr(option.find('=') + 1);
        if (option.compare(0, 7, "volume=") == 0) {
            volume = parse_int(value, 0, 64, "volume=", at);
        } else if (option.compare(0, 10, "transpose=") == 0) {
            // The sign is taken off first because the accepted range starts at 0: "transpose=-5"
            // is read as 5, then negated.
            transpose = parse_int(value[0] == '-' ? value.substr(1) : value, 0, 119, "transpose=", at);
            if (value[0] == '-') transpose = -transpose;
        } else {
            throw SongError(at, "unknown option \"" + option + "\" (volume=N or transpose=N)");
        }
    }
    std::vector<std::string> tokens = parse_cell_tokens(words, first);
    std::vector<ParseCell> cells;
    size_t pos = 0;
    parse_expand(state, tokens, pos, transpose, 0, false, cells, at);
    for (const ParseCell& cell : cells) {
        // The whole step must fit: with step 4, 16 cells land on rows 0, 4, up to 60, and a 17th
        // is refused. The rows between stay empty because the channel was cleared when first
        // touched.
        if (channel_fill.row + step > SONG_ROWS) {
            std::ostringstream message;
            message << "channel " << channel + 1 << " runs past the last row (a pattern has " << SONG_ROWS << " rows)";
            throw SongError(at, message.str());
        }
        SongCell& placed = pattern.cells[channel_fill.row][channel];
        placed = parse_cell(state, cell, sample, at);
        // parse_cell sets a sample only for pitched notes, so cuts, offs and effect-only cells do
        // not take the line's volume. Without volume= this stores -1 again, which changes nothing.
        if (placed.sample != 0 && placed.volume < 0) placed.volume = volume;
        channel_fill.row += step;
    }
    channel_fill.line = at;
}

// Checks that every channel the pattern block wrote fills all its rows.
static void parse_pattern_end(const SongPattern& pattern, const ParseChannelFill* fill, int channels) {
    for (int channel = 0; channel < channels; channel++) {
        // An untouched channel keeps the cells copied by "from", or stays empty, so it has no row
        // count to check.
        if (!fill[channel].touched || fill[channel].row == SONG_ROWS) continue;
        std::ostringstream message;
        message << "channel " << channel + 1 << " of pattern \"" << pattern.name << "\" fills " << fill[channel].row
                << " of " << SONG_ROWS << " rows";
        throw SongError(fill[channel].line, message.str());
    }
}

// Reads one top-level line; opens a block (returns its kind) for sample and pattern.
static std::string parse_top_line(ParseState& state, const std::vector<ParseWord>& words, int at) {
    Song& song = state.song;
    const std::string& key = words[0].text;
    if (key == "title") {
        parse_expect_count(words, 1, "title \"text\"", at);
        // The module's title field is 26 bytes with its closing zero, which leaves 25 for text.
        if (words[1].text.size() > 25) throw SongError(at, "a title has at most 25 characters");
        song.title = words[1].text;
    } else if (key == "speed") {
        parse_expect_count(words, 1, "speed TICKS", at);
        song.speed = parse_int(words[1].text, 1, 255, "the speed", at);
    } else if (key == "tempo") {
        parse_expect_count(words, 1, "tempo BPM", at);
        song.tempo = parse_int(words[1].text, 32, 255, "the tempo", at);
    } else if (key == "global_volume") {
        parse_expect_count(words, 1, "global_volume 0-128", at);
        song.global_volume = parse_int(words[1].text, 0, 128, "the global volume", at);
    } else if (key == "mixing_volume") {
        parse_expect_count(words, 1, "mixing_volume 0-128", at);
        song.mixing_volume = parse_int(words[1].text, 0, 128, "the mixing volume", at);
    } else if (key == "channels") {
        parse_expect_count(words, 1, "channels COUNT", at);
        // Pan and pattern lines are checked against this count as they are read, so it must not
        // change afterwards.
        if (song.channels != 0) throw SongError(at, "the channel count is given twice");
        song.channels = parse_int(words[1].text, 1, SONG_MAX_CHANNELS, "the channel count", at);
    } else if (key == "pan") {
        parse_expect_count(words, 2, "pan CHANNEL 0-64", at);
        if (song.channels == 0) throw SongError(at, "say how many channels there are (channels N) before pan");
        int channel = parse_int(words[1].text, 1, song.channels, "a channel", at);
        song.pan[channel - 1] = parse_int(words[2].text, 0, 64, "a panning", at);
    } else if (key == "sample") {
        parse_expect_count(words, 2, "sample NAME KIND", at);
        const std::string& name = words[1].text;
        if (!parse_is_name(name) || name.size() > 25) throw SongError(at, "a sample name is a word of at most 25 characters");
        if (state.sample_index.count(name)) throw SongError(at, "a sample named \"" + name + "\" already exists");
        if (song.sample_defs.size() >= SONG_MAX_SAMPLES) throw SongError(at, "too many samples");
        state.sample_index[name] = (int)song.sample_defs.size();
        SongSampleDef def;
        def.name = name;
        def.kind = words[2].text;
        def.line = at;
        song.sample_defs.push_back(def);
        return "sample";
    } else if (key == "let") {
        if (words.size() < 3) throw SongError(at, "expected: let NAME cells...");
        if (!parse_is_name(words[1].text)) throw SongError(at, "\"" + words[1].text + "\" is not a name");
        if (state.lets.count(words[1].text)) throw SongError(at, "a let named \"" + words[1].text + "\" already exists");
        // Cells are not checked here: a bad cell or an unknown $name in a let is reported at the
        // pattern line that uses it, and not at all if none does.
        state.lets[words[1].text] = parse_cell_tokens(words, 2);
    } else if (key == "pattern") {
        if (words.size() != 2 && !(words.size() == 4 && words[2].text == "from"))
            throw SongError(at, "expected: pattern NAME [from OTHER]");
        const std::string& name = words[1].text;
        if (!parse_is_name(name)) throw SongError(at, "\"" + name + "\" is not a name");
        if (state.pattern_index.count(name)) throw SongError(at, "a pattern named \"" + name + "\" already exists");
        if (song.patterns.size() >= SONG_MAX_PATTERNS) throw SongError(at, "too many patterns");
        // Growing the vector may move its patterns, so the references to the new pattern and to
        // the one it copies are taken only afterwards.
        song.patterns.emplace_back();
        SongPattern& pattern = song.patterns.back();
        if (words.size() == 4) {
            auto base = state.pattern_index.find(words[3].text);
            if (base == state.pattern_index.end()) throw SongError(at, "no earlier pattern is named \"" + words[3].text + "\"");
            // Copies the name and line along with the cells; both are overwritten just below. The
            // new name is not yet in pattern_index, so a pattern cannot be built from itself.
            pattern = song.patterns[base->second];
        }
        pattern.name = name;
        pattern.line = at;
        state.pattern_index[name] = (int)song.patterns.size() - 1;
        return "pattern";
    } else if (key == "order") {
        if (words.size() < 2) throw SongError(at, "expected: order PATTERN...");
        for (size_t i = 1; i < words.size(); i++) {
            auto found = state.pattern_index.find(words[i].text);
            if (found == state.pattern_index.end()) throw SongError(at, "no pattern is named \"" + words[i].text + "\"");
            if (song.orders.size() >= SONG_MAX_ORDERS) throw SongError(at, "too many orders");
            song.orders.push_back(found->second);
        }
        state.order_line = at;
    } else {
        throw SongError(at, "unknown statement \"" + key + "\"");
    }
    return "";
}

// Checks what only the whole song can tell: an order list, jumps that land.
static void parse_finish(const ParseState& state, int last_line) {
    const Song& song = state.song;
    if (song.channels == 0) throw SongError(last_line, "the song gives no channel count (channels N)");
    if (song.orders.empty()) throw SongError(last_line, "the song has no order list (order PATTERN...)");
    for (const SongPattern& pattern : song.patterns)
        for (int row = 0; row < SONG_ROWS; row++)
            for (int channel = 0; channel < song.channels; channel++) {
                const SongCell& cell = pattern.cells[row][channel];
                // Order positions count from 0: with 4 orders, B03 is the last jump accepted. This
                // waits until the end of the text because the order list may follow the patterns
                // that jump into it.
                if (cell.command == song_effect('B') && cell.param >= (int)song.orders.size())
                    throw SongError(pattern.line, "pattern \"" + pattern.name + "\" jumps past the order list");
            }
}

Song song_parse(const std::string& text) {
    ParseState state;
    // Song gives pan no initial value, so each channel starts at the centre, 32 on the scale 0-64.
    for (int& pan : state.song.pan) pan = 32;
    std::istringstream input(text);
    std::string line;
    std::string block;  // "", "sample" or "pattern"
    int block_line = 0;
    ParseChannelFill fill[SONG_MAX_CHANNELS];
    int at = 0;
    while (std::getline(input, line)) {
        // Counted before blank and comment-only lines are skipped, so messages give the line's
        // true place in the text.
        at++;
        std::vector<ParseWord> words = parse_split(line, at);
        if (words.empty()) continue;
        if (block.empty()) {
            // An empty result keeps the reader at the top level; "sample" or "pattern" sends the
            // following lines to that block until its "end".
            block = parse_top_line(state, words, at);
            block_line = at;
            // Without this reset a second pattern would start from the rows the previous one had
            // reached.
            for (ParseChannelFill& f : fill) f = ParseChannelFill();
        } else if (words[0].text == "end" && words.size() == 1) {
            if (block == "pattern") parse_pattern_end(state.song.patterns.back(), fill, state.song.channels);
            if (block == "sample") synth_check_settings(state.song.sample_defs.back());
            block.clear();
        } else if (block == "sample") {
            parse_sample_line(state.song.sample_defs.back(), words, at);
        } else {
            parse_pattern_line(state, state.song.patterns.back(), fill, words, at);
        }
    }
    // Points at the line that opened the block, since the last line of the text would say little
    // about which one is unclosed.
    if (!block.empty()) throw SongError(block_line, "this " + block + " block has no \"end\"");
    parse_finish(state, at);
    return state.song;
}
